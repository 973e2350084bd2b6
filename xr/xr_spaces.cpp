// The application's reference space, the stage, then the actions: every
// pose the frame draws and measures is located in m_appSpace.
#include "core/arena_array.h"
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"

void XrContext::createSpaces() {
  uint32_t count = 0;
  xrSucceeded(xrEnumerateReferenceSpaces(m_session, 0, &count, nullptr), "\nError xrEnumReferenceSpaces 1. ");
  // The list is not consulted: the stage is asked for whether listed or not.
  ArenaArray<XrReferenceSpaceType> types = ArenaArray<XrReferenceSpaceType>::create(count);
  uint32_t returned = 0;
  xrSucceeded(xrEnumerateReferenceSpaces(m_session, count, &returned, types.data()),
              "\nError xrEnumReferenceSpaces 2. ");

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
