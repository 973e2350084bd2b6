/*
 * Splits a packed version with OpenXR's macros and prints it: 0x0001000200000003 comes out as
 * 1.2.3.
 */
#include "xr/xr_version_text.h"

void writeXrVersion(ConsoleOut& out, XrVersion version) {
  out.writeNumber(static_cast<double>(XR_VERSION_MAJOR(version)))
      .writeText(".")
      .writeNumber(static_cast<double>(XR_VERSION_MINOR(version)))
      .writeText(".")
      .writeNumber(static_cast<double>(XR_VERSION_PATCH(version)));
}
