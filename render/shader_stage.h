#pragma once
// Shader stages from the SPIR-V modules embedded in the executable.
#include <vulkan/vulkan_core.h>

#include <cstdint>

// Looks up raw-data resource id and creates its module as it is. A missing
// or unloadable resource leaves out as it was (with the reader's messages).
void loadShaderStage(uint16_t id, VkShaderStageFlagBits stage, VkPipelineShaderStageCreateInfo& out);
