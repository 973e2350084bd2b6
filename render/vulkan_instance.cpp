/*
 * Makes the Vulkan instance and stores its handle in the shared renderer, where device creation
 * picks it up. The extension list is gathered first, from the desktop surface's needs and then the
 * XR runtime's, and goes into the create info. The XR context in the arena must therefore be ready
 * before the instance is made.
 */
#include "render/vulkan_instance.h"

#include "core/arena_string.h"
#include "core/memory_arena.h"
#include "render/desktop_surface.h"
#include "render/extension_names.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"
#include "xr/xr_context.h"

namespace {

constexpr uint32_t kApplicationVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
constexpr uint32_t kEngineVersion = 1;
// Device creation enables Vulkan 1.3 features such as dynamic rendering, which rely on this
// version.
constexpr uint32_t kApiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);

}  // namespace

void collectInstanceExtensions(NameList& extensions, ArenaString& runtimeText, NameList& runtimeNames) {
  extensions.push(VK_KHR_SURFACE_EXTENSION_NAME);
  extensions.push(desktopSurfaceExtension());
  gMemoryArena.xr->getVulkanInstanceRequirements(runtimeText, runtimeNames);
  mergeNames(extensions, runtimeNames);
}

void createVulkanInstance() {
  Renderer& r = *gMemoryArena.renderer;

  VkApplicationInfo application{};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = "Quobbin";
  application.applicationVersion = kApplicationVersion;
  application.pEngineName = "A";
  application.engineVersion = kEngineVersion;
  application.apiVersion = kApiVersion;

  // The create info points into these lists, so they are released only after vkCreateInstance
  // returns, in reverse order of creation.
  NameList extensions = NameList::create(kExtensionListCapacity);
  ArenaString runtimeText = ArenaString::create(kRuntimeTextCapacity);
  NameList runtimeNames = NameList::create(kRuntimeNameCapacity);
  collectInstanceExtensions(extensions, runtimeText, runtimeNames);

  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &application;
  info.enabledExtensionCount = extensions.size();
  info.ppEnabledExtensionNames = extensions.data();
  createdOrBox(vkCreateInstance(&info, nullptr, &r.r_instance), r.r_instance, "vkCreateInstance not VK_SUCCESS");

  runtimeNames.release();
  runtimeText.release();
  extensions.release();
}
