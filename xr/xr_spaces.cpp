// The application's reference space, the stage, then the actions: every
// pose the frame draws and measures is located in m_appSpace.
#include "core/arena_array.h"
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"
#include "xr/xr_two_call.h"

void XrContext::createSpaces() {
  // The list is not consulted: the stage is asked for whether listed or not.
  ArenaArray<XrReferenceSpaceType> types =
      enumerateTwoCall<XrReferenceSpaceType>(
          [&](uint32_t capacity, uint32_t* count, XrReferenceSpaceType* records) {
            return xrEnumerateReferenceSpaces(m_session, capacity, count, records);
          },
          {"\nError xrEnumReferenceSpaces 1. ", "\nError xrEnumReferenceSpaces 2. "})
          .records;

  XrReferenceSpaceCreateInfo info{};
  info.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO;
  info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
  info.poseInReferenceSpace = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
  if (!xrSucceeded(xrCreateReferenceSpace(m_session, &info, &m_appSpace), "\nError xrCreateReferenceSpace. ")) {
    m_appSpace = XR_NULL_HANDLE;
  }

  createActions();
  bindActions();
  createHandSpaces();
  types.release();
}
