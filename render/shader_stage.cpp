#include "render/shader_stage.h"

#include "app/console_out.h"
#include "core/executable_resources.h"
#include "core/memory_arena.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"

void loadShaderStage(uint16_t id, VkShaderStageFlagBits stage, VkPipelineShaderStageCreateInfo& out) {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  switch (findRawResource(id, &bytes, &size)) {
    case ResourceLookup::notFound:
      consoleMessage("\nFailed to open shader file");
      return;
    case ResourceLookup::loadFailed:
      consoleMessage("\nError during LoadResource");
      return;
    case ResourceLookup::found:
      break;
  }
  out = {};
  out.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  out.stage = stage;
  out.pName = "main";

  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = static_cast<size_t>(size);
  // The modules are linked in 16-byte aligned.
  info.pCode = reinterpret_cast<const uint32_t*>(bytes);
  createdOrMessage(vkCreateShaderModule(gMemoryArena.renderer->r_device, &info, nullptr, &out.module), out.module,
                   "\nError during shader compilation");
}
