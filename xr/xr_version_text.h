#pragma once
// An OpenXR version on the console: major "." minor "." patch, from bits
// 48-63, 32-47 and 0-31 of the value.
#include "app/console_out.h"

#include <openxr/openxr.h>

void writeXrVersion(ConsoleOut& out, XrVersion version);
