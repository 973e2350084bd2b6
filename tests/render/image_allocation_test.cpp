// The image memory rule without a driver: this executable answers the
// memory-requirement query, the allocation and the binding itself (the
// system code linked in calls these entry points instead of the loader's),
// so a requirement can say "dedicated preferred" or not.
#include "core/memory_arena.h"
#include "render/gpu_memory.h"
#include "render/renderer.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Made-up handles, non-null and different from each other, so a mixed-up argument shows in a
// comparison. The entry points below only compare or store them.
const VkDevice kDevice = reinterpret_cast<VkDevice>(uintptr_t{0xD0});
const VkImage kImage = reinterpret_cast<VkImage>(uintptr_t{0x1A});
const VkDeviceMemory kMemory = reinterpret_cast<VkDeviceMemory>(uintptr_t{0x3E});

// What the driver answers and does.
struct Driver {
  VkMemoryRequirements requirements;
  VkBool32 prefersDedicated;
  VkBool32 requiresDedicated;
  VkResult allocateResult;
  VkResult bindResult;
};
// Each case fills this after useFakeDevice, which resets gSeen but leaves these answers alone.
Driver gDriver;

// What it was asked.
struct Seen {
  bool dedicatedQueried;  // a dedicated-requirements record was chained
  int allocations;
  // A shallow copy: its pNext still points at the caller's record, which may be gone by the time a
  // test looks. The chained record is therefore copied separately into dedicated.
  VkMemoryAllocateInfo allocation;
  bool dedicatedChained;
  // Holds data of the latest allocation only while dedicatedChained is true; an allocation without
  // the record leaves the old contents here.
  VkMemoryDedicatedAllocateInfo dedicated;
  int binds;
  VkImage boundImage;
  VkDeviceMemory boundMemory;
  VkDeviceSize boundOffset;
};
Seen gSeen;

constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Type 0 is host memory only; 1 to 3 are device-local.
void useFakeDevice() {
  // Must come first, as the renderer and the memory properties written below are reached through
  // the arena.
  ensureMemoryArena();
  gMemoryArena.renderer->r_device = kDevice;
  VkPhysicalDeviceMemoryProperties& memory = *gMemoryArena.memoryProperties;
  memory = {};
  memory.memoryTypeCount = 4;
  const VkMemoryPropertyFlags flags[4] = {kHost, kLocal, kLocal | kHost, kLocal};
  for (uint32_t i = 0; i < 4; ++i) memory.memoryTypes[i].propertyFlags = flags[i];
  // The counters add up across calls, so without this reset the second case of a loop would see
  // two allocations where one is expected.
  gSeen = {};
}

}  // namespace

extern "C" {

VKAPI_ATTR void VKAPI_CALL vkGetImageMemoryRequirements2(VkDevice device, const VkImageMemoryRequirementsInfo2* info,
                                                         VkMemoryRequirements2* requirements) {
  // For a foreign device or image the record stays unfilled and dedicatedQueried stays false, so
  // passing the wrong handle fails the test.
  if (device != kDevice || info->image != kImage) return;
  requirements->memoryRequirements = gDriver.requirements;
  // Vulkan's chainable structures all begin with sType and pNext, so the chain can be walked
  // through the base type. The cast to the real type is made only once sType has matched.
  for (auto* next = static_cast<VkBaseOutStructure*>(requirements->pNext); next != nullptr; next = next->pNext) {
    if (next->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS) {
      auto* dedicated = reinterpret_cast<VkMemoryDedicatedRequirements*>(next);
      dedicated->prefersDedicatedAllocation = gDriver.prefersDedicated;
      dedicated->requiresDedicatedAllocation = gDriver.requiresDedicated;
      gSeen.dedicatedQueried = true;
    }
  }
}

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateMemory(VkDevice, const VkMemoryAllocateInfo* info,
                                                const VkAllocationCallbacks*, VkDeviceMemory* memory) {
  ++gSeen.allocations;
  gSeen.allocation = *info;
  gSeen.dedicatedChained = false;
  for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next != nullptr; next = next->pNext) {
    if (next->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO) {
      gSeen.dedicatedChained = true;
      gSeen.dedicated = *reinterpret_cast<const VkMemoryDedicatedAllocateInfo*>(next);
    }
  }
  *memory = gDriver.allocateResult == VK_SUCCESS ? kMemory : VK_NULL_HANDLE;
  return gDriver.allocateResult;
}

VKAPI_ATTR VkResult VKAPI_CALL vkBindImageMemory(VkDevice, VkImage image, VkDeviceMemory memory,
                                                 VkDeviceSize offset) {
  // Counted before the result is chosen, so a bind that reports an error is still recorded as an
  // attempt.
  ++gSeen.binds;
  gSeen.boundImage = image;
  gSeen.boundMemory = memory;
  gSeen.boundOffset = offset;
  return gDriver.bindResult;
}

}  // extern "C"

TEST(ImageAllocation, DedicatedRecordOnlyWhenTheDriverPrefersOne) {
  struct Case {
    VkBool32 prefers;
    VkBool32 required;
    uint32_t typeBits;
    uint32_t expectedType;  // the first allowed device-local type
  };
  // Bit i of typeBits allows memory type i. 0b0110 allows 1 and 2, giving 1; 0b1100 allows 2 and
  // 3, giving 2, which is host-visible as well; 0b1001 allows 0 and 3, but type 0 lacks the
  // device-local flag, giving 3.
  const Case cases[] = {
      {VK_TRUE, VK_FALSE, 0b0110, 1},
      {VK_FALSE, VK_FALSE, 0b0110, 1},
      {VK_FALSE, VK_TRUE, 0b1100, 2},  // the prefers flag decides, not the requires flag
      {VK_TRUE, VK_TRUE, 0b1001, 3},   // type 0 is allowed but not device-local
  };
  for (const Case& c : cases) {
    useFakeDevice();
    gDriver = {{0x30000, 0x1000, c.typeBits}, c.prefers, c.required, VK_SUCCESS, VK_SUCCESS};
    const std::string what = "prefers " + std::to_string(c.prefers) + ", requires " + std::to_string(c.required);
    ImageAllocation allocation;
    // A field that describeImageAllocation fails to set keeps the 0xCD pattern, so the null checks
    // on pNext and buffer pass only if it really writes them.
    std::memset(&allocation, 0xCD, sizeof allocation);  // nothing left over from before
    describeImageAllocation(kImage, allocation);

    EXPECT_TRUE(gSeen.dedicatedQueried) << what;
    EXPECT_EQ(allocation.info.sType, VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO) << what;
    EXPECT_EQ(allocation.info.allocationSize, 0x30000u) << what;
    EXPECT_EQ(allocation.info.memoryTypeIndex, c.expectedType) << what;
    if (c.prefers == VK_TRUE) {
      // The chain points into the same ImageAllocation, so a copied record would still refer to
      // the original's member. The original has to outlive the allocation call.
      ASSERT_EQ(allocation.info.pNext, &allocation.dedicated) << what;
      EXPECT_EQ(allocation.dedicated.sType, VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO) << what;
      EXPECT_EQ(allocation.dedicated.pNext, nullptr) << what;
      EXPECT_EQ(allocation.dedicated.image, kImage) << what;
      EXPECT_EQ(allocation.dedicated.buffer, VK_NULL_HANDLE) << what;
    } else {
      EXPECT_EQ(allocation.info.pNext, nullptr) << what;
    }
  }
}

TEST(ImageAllocation, GiveImageMemoryAllocatesByTheRuleAndBindsAtZero) {
  struct Case {
    VkBool32 prefers;
    VkResult allocateResult;
    VkResult bindResult;
    bool bound;
    const char* boxes;
  };
  // Here bound means that binding was attempted and the target kept its memory, not that binding
  // succeeded: the last case reports a bind error, yet still expects one bind and a stored memory
  // handle.
  const Case cases[] = {
      {VK_TRUE, VK_SUCCESS, VK_SUCCESS, true, ""},
      {VK_FALSE, VK_SUCCESS, VK_SUCCESS, true, ""},
      {VK_TRUE, VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_SUCCESS, false, "\nFatal Error: no memory\n"},
      {VK_FALSE, VK_SUCCESS, VK_ERROR_OUT_OF_DEVICE_MEMORY, true, "\nFatal Error: no bind\n"},
  };
  for (const Case& c : cases) {
    useFakeDevice();
    gDriver = {{0x30000, 0x1000, 0b0110}, c.prefers, VK_FALSE, c.allocateResult, c.bindResult};
    const std::string what = "prefers " + std::to_string(c.prefers) + ", allocation " +
                             std::to_string(c.allocateResult) + ", bind " + std::to_string(c.bindResult);
    // The handles other than the image start out null, so a non-null memory handle afterwards can
    // only come from the call.
    ImageTarget target{kImage, VK_NULL_HANDLE, VK_NULL_HANDLE};
    // Created afresh for each case and before the call, so the text compared is what this call
    // printed; the successful cases expect none.
    StderrCapture boxes;
    giveImageMemory(target, {"no memory", "no bind"});
    EXPECT_EQ(boxes.take(), c.boxes) << what;

    ASSERT_EQ(gSeen.allocations, 1) << what;
    EXPECT_EQ(gSeen.allocation.allocationSize, 0x30000u) << what;
    EXPECT_EQ(gSeen.allocation.memoryTypeIndex, 1u) << what;
    // Shows that the record chosen by the prefers flag really travels with the allocation call,
    // and is not merely prepared.
    EXPECT_EQ(gSeen.dedicatedChained, c.prefers == VK_TRUE) << what;
    if (gSeen.dedicatedChained) {
      EXPECT_EQ(gSeen.dedicated.image, kImage) << what;
    }
    if (c.bound) {
      EXPECT_EQ(target.memory, kMemory) << what;
      EXPECT_EQ(gSeen.binds, 1) << what;
      EXPECT_EQ(gSeen.boundImage, kImage) << what;
      EXPECT_EQ(gSeen.boundMemory, kMemory) << what;
      EXPECT_EQ(gSeen.boundOffset, 0u) << what;
    } else {
      // A failed allocation must leave the target without memory and skip the bind, since there is
      // nothing to bind; the expected text accordingly holds the memory message alone.
      EXPECT_EQ(target.memory, VK_NULL_HANDLE) << what;
      EXPECT_EQ(gSeen.binds, 0) << what;
    }
  }
}
