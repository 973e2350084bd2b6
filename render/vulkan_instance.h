#pragma once
// The Vulkan instance, with the extensions the XR runtime asks for.
#include "core/arena_string.h"
#include "render/extension_names.h"

// The two surface extensions, then the runtime's instance extensions
// (queried into runtimeText and runtimeNames) that are not yet listed.
void collectInstanceExtensions(NameList& extensions, ArenaString& runtimeText, NameList& runtimeNames);

// Step 1 of initRenderer: the instance of API version 1.3 with the
// extensions above; null, after its box, when it cannot be made.
void createVulkanInstance();
