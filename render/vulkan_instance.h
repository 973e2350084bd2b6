#pragma once
// The extension lists of the instance and the device.
#include "render/extension_names.h"

// The two surface extensions, then the runtime's instance extensions
// (queried into runtimeText and runtimeNames) that are not yet listed.
void collectInstanceExtensions(NameList& extensions, ArenaString& runtimeText, NameList& runtimeNames);

// "VK_KHR_swapchain", then the runtime's device extensions not yet listed.
void collectDeviceExtensions(NameList& extensions, NameList& runtimeNames);
