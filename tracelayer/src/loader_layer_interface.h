// An API layer's side of the OpenXR loader's negotiation, as the loader
// documentation defines it.
#pragma once

#include "xr_headers.h"

#include "loader_interface/loader_negotiation.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// These three values go in the structVersion fields of the structs below, which is how loader and
// layer tell whether they agree on a layout.
#define XR_API_LAYER_INFO_STRUCT_VERSION 1
#define XR_API_LAYER_NEXT_INFO_STRUCT_VERSION 1
#define XR_API_LAYER_CREATE_INFO_STRUCT_VERSION 1
#define XR_API_LAYER_MAX_SETTINGS_PATH_SIZE 512
#define XR_CURRENT_LOADER_API_LAYER_VERSION 1

struct XrApiLayerCreateInfo;

// The layer offers a function of this type as its own, and XrApiLayerNextInfo carries one for the
// element below, so instance creation passes down the chain in one shape.
typedef XrResult(XRAPI_PTR* PFN_xrCreateApiLayerInstance)(const XrInstanceCreateInfo* info,
                                                           const XrApiLayerCreateInfo* apiLayerInfo,
                                                           XrInstance* instance);

// The loader fills in the type, version and size; the layer checks them and writes the remaining
// four fields.
struct XrNegotiateApiLayerRequest {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t layerInterfaceVersion;
  XrVersion layerApiVersion;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
  PFN_xrCreateApiLayerInstance createApiLayerInstance;
};

// One link per layer of the chain. A layer passes its own `next` on as nextInfo when it calls
// nextCreateApiLayerInstance.
struct XrApiLayerNextInfo {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  char layerName[XR_MAX_API_LAYER_NAME_SIZE];
  PFN_xrGetInstanceProcAddr nextGetInstanceProcAddr;
  PFN_xrCreateApiLayerInstance nextCreateApiLayerInstance;
  XrApiLayerNextInfo* next;
};

// The separately built loader fills this in, so field order and types are binary interface.
struct XrApiLayerCreateInfo {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  void* loaderInstance;  // deprecated, ignored
  char settings_file_location[XR_API_LAYER_MAX_SETTINGS_PATH_SIZE];
  XrApiLayerNextInfo* nextInfo;
};

// The one export; the Windows build names it in its .def file as well.
__attribute__((visibility("default"))) XrResult XRAPI_CALL
xrNegotiateLoaderApiLayerInterface(const XrNegotiateLoaderInfo* loaderInfo, const char* layerName,
                                   XrNegotiateApiLayerRequest* apiLayerRequest);
}
