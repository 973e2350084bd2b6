// The renderer's pure rules: memory types, queue family, swapchain choices,
// texture staging sizes.
#include "render/gpu_memory.h"
#include "render/queue_family.h"
#include "render/swapchain_rules.h"
#include "render/texture_store.h"

#include "core/memory_arena.h"
#include "tests/support/memory_arena_once.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Hand-filled Vulkan structs go into the renderer's choice functions and the answers are compared
// with fixed values, so no Vulkan device is created here. The small builders zero a struct and set
// just the fields a rule is tested on; tables of cases then walk through the ordinary, boundary
// and nothing-fits inputs. The tests can run in any order. The death test is the one that writes
// to gMemoryArena directly, and its memory table stays there afterwards.
constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// A flag's position in the list becomes the memory type's index, and so its bit number in
// typeBits. The list may hold at most VK_MAX_MEMORY_TYPES entries, the fixed size of the array.
VkPhysicalDeviceMemoryProperties memoryTypes(const std::vector<VkMemoryPropertyFlags>& flags) {
  VkPhysicalDeviceMemoryProperties properties{};
  properties.memoryTypeCount = static_cast<uint32_t>(flags.size());
  for (size_t i = 0; i < flags.size(); ++i) properties.memoryTypes[i].propertyFlags = flags[i];
  return properties;
}

TEST(FindMemoryType, FirstAllowedTypeWithEveryRequiredFlag) {
  // Types 1 and 3 carry the same flags, so a search that returned the last match instead of the
  // first would give 3 where 1 is expected.
  const VkPhysicalDeviceMemoryProperties gpu = memoryTypes({kLocal, kLocal | kHost, kHost, kLocal | kHost});
  struct Case {
    // Bit i allows type i: 0b1100 allows types 2 and 3.
    uint32_t typeBits;
    VkMemoryPropertyFlags required;
    uint32_t expected;
  };
  const Case cases[] = {
      {0b0110, kLocal | kHost, 1},    // only type 1 of the allowed ones has both
      {0b1111, kLocal, 0},            // the first that fits
      {0b1110, kLocal, 1},            // type 0 not allowed
      {0b1100, kLocal | kHost, 3},    // type 2 lacks device-local
      {0b0100, kLocal, kNoMemoryType},
      {0, kLocal, kNoMemoryType},
      {0b10000, 0, kNoMemoryType},    // bits beyond the type count
      {0b0001, 0, 0},
  };
  for (const Case& c : cases) {
    // A failure prints the mask in decimal, so 0b1100 shows up as 12.
    EXPECT_EQ(searchMemoryType(gpu, c.typeBits, c.required), c.expected) << c.typeBits;
  }
}

TEST(FindMemoryTypeDeathTest, NoFittingTypeEndsTheProcess) {
  // findMemoryType takes no table as an argument, so the arena must exist before the table is
  // stored in it.
  ensureMemoryArena();
  *gMemoryArena.memoryProperties = memoryTypes({kLocal | kHost});
  // EXPECT_EXIT runs the call in a child process, so the exit leaves this test running. Here the
  // mask allows no type at all.
  EXPECT_EXIT(findMemoryType(0, kLocal), ::testing::ExitedWithCode(1), "");
  // Type 0 is allowed and device-local but not lazily allocated: having some of the required flags
  // is not enough.
  EXPECT_EXIT(findMemoryType(0b1, kLocal | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT), ::testing::ExitedWithCode(1),
              "");
  // The same table with a request it can meet returns normally, which ties the exits above to the
  // requests and not to the set-up.
  EXPECT_EQ(findMemoryType(0b1, kLocal | kHost), 0u);
}

TEST(GraphicsQueueFamily, LowestFamilyWithGraphics) {
  // Just queueFlags is filled in and queueCount stays 0, so these results depend on the flags
  // alone.
  auto family = [](std::vector<VkQueueFlags> flags) {
    std::vector<VkQueueFamilyProperties> families(flags.size());
    for (size_t i = 0; i < flags.size(); ++i) families[i].queueFlags = flags[i];
    return findGraphicsFamily(families.data(), static_cast<uint32_t>(families.size()));
  };
  // Both families have graphics; the lower index wins, and the extra compute bit neither helps nor
  // hurts.
  EXPECT_EQ(family({VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, VK_QUEUE_GRAPHICS_BIT}), 0u);
  EXPECT_EQ(family({VK_QUEUE_TRANSFER_BIT, VK_QUEUE_COMPUTE_BIT, VK_QUEUE_GRAPHICS_BIT}), 2u);
  EXPECT_EQ(family({VK_QUEUE_TRANSFER_BIT, VK_QUEUE_COMPUTE_BIT}), kNoGraphicsFamily);
  // With no families the count is 0 and the pointer may be null, so the search must not read
  // through it.
  EXPECT_EQ(family({}), kNoGraphicsFamily);
}

VkSurfaceCapabilitiesKHR capabilities(VkExtent2D current, VkExtent2D minimum, VkExtent2D maximum) {
  VkSurfaceCapabilitiesKHR c{};
  c.currentExtent = current;
  c.minImageExtent = minimum;
  c.maxImageExtent = maximum;
  return c;
}

TEST(SwapchainExtent, CurrentExtentOrClampedDefault) {
  struct Case {
    VkSurfaceCapabilitiesKHR surface;
    VkExtent2D expected;
  };
  // A current width of 0xFFFFFFFF selects 1280 x 720, and each axis is then clamped on its own.
  // With limits {100, 800} to {1000, 900}, the width drops to 1000 while the height rises to 800.
  // Any other width returns the current extent unclamped, as the last case shows.
  const Case cases[] = {
      {capabilities({1920, 1080}, {1, 1}, {4096, 4096}), {1920, 1080}},
      {capabilities({0xFFFFFFFF, 0xFFFFFFFF}, {1500, 500}, {4096, 4096}), {1500, 720}},
      {capabilities({0xFFFFFFFF, 0xFFFFFFFF}, {1, 1}, {4096, 4096}), {1280, 720}},
      {capabilities({0xFFFFFFFF, 0xFFFFFFFF}, {1, 1}, {1000, 600}), {1000, 600}},
      {capabilities({0xFFFFFFFF, 0xFFFFFFFF}, {100, 800}, {1000, 900}), {1000, 800}},
      // Only the width marks "left to the application".
      {capabilities({640, 0xFFFFFFFF}, {1, 1}, {4096, 4096}), {640, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    const VkExtent2D extent = chooseSwapchainExtent(c.surface);
    EXPECT_EQ(extent.width, c.expected.width);
    EXPECT_EQ(extent.height, c.expected.height);
  }
}

TEST(SwapchainCompositeAlpha, FirstSupportedInFixedOrder) {
  struct Case {
    VkCompositeAlphaFlagsKHR supported;
    VkCompositeAlphaFlagBitsKHR expected;
  };
  // Pre-multiplied beats post-multiplied, and inherit loses to both opaque and post-multiplied.
  // With no bit supported the answer is still opaque, never 0.
  const Case cases[] = {
      {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR},
      {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR | VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR},
      {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR | VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
       VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR},
      {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
       VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR},
      {0, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR},
  };
  for (const Case& c : cases) {
    VkSurfaceCapabilitiesKHR surface{};
    surface.supportedCompositeAlpha = c.supported;
    EXPECT_EQ(chooseCompositeAlpha(surface), c.expected) << c.supported;
  }
}

TEST(SwapchainUsage, ColourAttachmentPlusSupportedTransfers) {
  struct Case {
    VkImageUsageFlags supported;
    VkImageUsageFlags expected;
  };
  constexpr VkImageUsageFlags kColor = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  constexpr VkImageUsageFlags kSrc = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  constexpr VkImageUsageFlags kDst = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // Each transfer bit is added independently when supported; sampled and storage are dropped even
  // when the surface offers them.
  const Case cases[] = {
      {kColor | kSrc, kColor | kSrc},
      {kColor | kDst, kColor | kDst},
      {kColor | kSrc | kDst | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, kColor | kSrc | kDst},
      {kColor, kColor},
  };
  for (const Case& c : cases) {
    VkSurfaceCapabilitiesKHR surface{};
    surface.supportedUsageFlags = c.supported;
    EXPECT_EQ(chooseSwapchainUsage(surface), c.expected) << c.supported;
  }
}

TEST(SwapchainPreTransform, IdentityWhenSupportedElseCurrent) {
  VkSurfaceCapabilitiesKHR surface{};
  surface.supportedTransforms = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR | VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
  surface.currentTransform = VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
  EXPECT_EQ(choosePreTransform(surface), VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);
  // currentTransform is unchanged since the first check, so losing identity support is what
  // switches the result to it.
  surface.supportedTransforms = VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
  EXPECT_EQ(choosePreTransform(surface), VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR);
}

TEST(TextureStaging, RowsRaisedToThirtyTwoBytes) {
  struct Case {
    uint32_t width, height, bytes;
  };
  // A row takes width * 4 bytes, rounded up to a multiple of 32 before multiplying by the height.
  // Width 9 gives 36, raised to 64; 1 x 3 gives three rows of 32, so 96, where rounding the
  // 12-byte total would give just 32.
  const Case cases[] = {
      {1024, 1024, 4194304}, {1, 1, 32}, {8, 2, 64}, {9, 1, 64}, {1, 3, 96},
  };
  for (const Case& c : cases) {
    ImageRecord image;
    image.width = c.width;
    image.height = c.height;
    EXPECT_EQ(imageByteSize(image), c.bytes) << c.width << "x" << c.height;
  }
}

TEST(TextureStaging, InitFillsEveryPixelWithTheColour) {
  // The starting value differs from the colour below, so a pixel that initImageRecord skips fails
  // the comparison. The buffer must hold width * height pixels.
  std::vector<uint32_t> pixels(3 * 2, 0xDEADBEEF);
  ImageRecord image;
  EXPECT_EQ(image.width, 0xFFFFFFFFu);  // a fresh record
  const uint8_t colour[4] = {1, 2, 3, 255};
  initImageRecord(image, {3, 2}, colour, pixels.data());
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  for (uint32_t p : pixels) {
    // Comparing bytes in memory order keeps the check independent of endianness; as an integer,
    // the same pixel would read 0xFF030201 on a little-endian machine.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&p);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{1, 2, 3, 255}));
  }
}

}  // namespace
