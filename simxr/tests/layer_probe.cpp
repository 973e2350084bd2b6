// Makes one call that breaks a valid-usage rule, so a test can check that
// the core validation layer is loaded and reports to its log.
#include <openxr/openxr.h>

#include <cstdio>
#include <cstring>

int main() {
  XrInstanceCreateInfo info{};
  info.type = XR_TYPE_INSTANCE_CREATE_INFO;
  std::strcpy(info.applicationInfo.applicationName, "simxr-layer-probe");
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 25);
  XrInstance instance = XR_NULL_HANDLE;
  if (XR_FAILED(xrCreateInstance(&info, &instance))) {
    std::fprintf(stderr, "layer probe: xrCreateInstance failed\n");
    return 1;
  }
  XrSystemGetInfo wrong{};
  wrong.type = XR_TYPE_SYSTEM_PROPERTIES;  // deliberately the wrong structure type
  wrong.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  const XrResult r = xrGetSystem(instance, &wrong, &system);
  xrDestroyInstance(instance);
  return r == XR_ERROR_VALIDATION_FAILURE ? 0 : 1;
}
