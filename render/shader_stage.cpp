#include "render/shader_stage.h"

#include "core/memory_arena.h"
#include "core/resource_reader.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"

void loadShaderStage(uint16_t id, VkShaderStageFlagBits stage, VkPipelineShaderStageCreateInfo& out) {
  // The reader reports a module that is missing or cannot be loaded; the
  // module is handed to Vulkan where it lies, not read through.
  ResourceReader module;
  module.open(id);
  if (module.data == nullptr) return;
  out = {};
  out.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  out.stage = stage;
  out.pName = "main";

  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = static_cast<size_t>(module.size);
  // The modules are linked in 16-byte aligned.
  info.pCode = reinterpret_cast<const uint32_t*>(module.data);
  createdOrMessage(vkCreateShaderModule(gMemoryArena.renderer->r_device, &info, nullptr, &out.module), out.module,
                   "\nError during shader compilation");
}
