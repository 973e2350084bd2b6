/*
 * Moves pictures from CPU memory into sampled GPU images. uploadTexture copies the pixels into a
 * staging buffer shared by all slots, creates image and memory, runs a one-time copy on the queue
 * and then adds view and sampler. Each upload waits for the GPU, which is why one staging buffer
 * is enough and may be replaced between uploads. destroyTextures gives back the staging buffer and
 * the slots counted by textureCount, which uploadTexture itself does not change.
 */
#include "render/texture_store.h"

#include "core/memory_arena.h"
#include "render/gpu_memory.h"
#include "render/image_barrier.h"
#include "render/image_targets.h"
#include "render/one_time_commands.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"

#include <cstring>

namespace {

constexpr uint32_t kRowAlignment = 32;
// The bytes are in the order of ImageRecord's pixels. Being sRGB, the colour channels are
// converted to linear when a shader samples them; alpha is not.
constexpr VkFormat kTextureFormat = VK_FORMAT_R8G8B8A8_SRGB;
constexpr float kMaxAnisotropy = 16.0f;

// An undefined old layout lets the driver discard the image's contents, which is fine because the
// copy overwrites the whole image. Nothing earlier touches it, so there is no access to wait for.
constexpr ImageTransition kToCopyTarget = {VK_IMAGE_LAYOUT_UNDEFINED,         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                           0,                                 VK_ACCESS_TRANSFER_WRITE_BIT,
                                           VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
// Makes the copy's writes visible to fragment shader reads; sampling in another stage would need
// that stage added.
constexpr ImageTransition kToShaderRead = {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                           VK_ACCESS_TRANSFER_WRITE_BIT,         VK_ACCESS_SHADER_READ_BIT,
                                           VK_PIPELINE_STAGE_TRANSFER_BIT,       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};

// A staging size of 0 means there is no staging buffer to give back.
void releaseStaging(VkDevice device, TextureStore& store) {
  // Resetting the handles and the size makes a second call do nothing, so both ensureStagingBuffer
  // and destroyTextures can call this freely.
  if (store.stagingSize == 0) return;
  vkDestroyBuffer(device, store.stagingBuffer, nullptr);
  vkFreeMemory(device, store.stagingMemory, nullptr);
  store.stagingBuffer = VK_NULL_HANDLE;
  store.stagingMemory = VK_NULL_HANDLE;
  store.stagingSize = 0;
}

// The one-time copy of the staging bytes into the image, ending in the
// layout the fragment shader reads. Waits for the queue, so the staging
// buffer is free again on return.
void recordAndRunUpload(VkBuffer staging, VkImage image, const ImageRecord& picture) {
  const VkCommandBuffer commands = beginOneTimeCommands();
  if (commands == VK_NULL_HANDLE) return;
  // The copy needs the image in the transfer layout, so this barrier comes first, and the layout
  // named in the copy must be the one it ends in.
  recordImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, 1, kToCopyTarget);
  VkBufferImageCopy copy{};
  // Mip level 0, first array layer, one layer.
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {picture.width, picture.height, 1};
  vkCmdCopyBufferToImage(commands, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  recordImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, 1, kToShaderRead);
  runOneTimeCommands(commands);
}

}  // namespace

uint32_t imageByteSize(const ImageRecord& image) {
  uint32_t rowBytes = image.width * 4;
  // A width of 10 gives 40 bytes, 8 past a multiple of 32, so 24 are added to make 64; with a
  // height of 3 the result is 192. A width of 8 gives exactly 32 and stays.
  if (rowBytes % kRowAlignment != 0) rowBytes += kRowAlignment - rowBytes % kRowAlignment;
  return rowBytes * image.height;
}

// The record keeps the caller's pixels pointer, so that memory must hold width times height pixels
// and outlive the record's use.
void initImageRecord(ImageRecord& image, ImageSize size, const uint8_t (&colour)[4], uint32_t* pixels) {
  image.width = size.width;
  image.height = size.height;
  image.pixels = pixels;
  uint32_t packed;
  // Copying the bytes keeps R, G, B, A in memory order whatever the machine's byte order, which
  // shifting them into an integer would not.
  std::memcpy(&packed, colour, sizeof packed);
  // Widened before multiplying so that large sizes do not wrap at 32 bits.
  const uint64_t count = static_cast<uint64_t>(size.width) * size.height;
  for (uint64_t i = 0; i < count; ++i) pixels[i] = packed;
}

// The old buffer is released first, so its contents are lost and no GPU work may still be using
// it. Failure is silent and leaves stagingSize at 0, which is how uploadTexture notices.
void TextureStore::ensureStagingBuffer(uint64_t size) {
  const VkDevice device = gMemoryArena.renderer->r_device;
  releaseStaging(device, *this);
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (!created(vkCreateBuffer(device, &info, nullptr, &stagingBuffer), stagingBuffer)) return;
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(device, stagingBuffer, &needs);
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = needs.size;
  allocation.memoryTypeIndex = findMemoryType(needs.memoryTypeBits, kHostBufferMemory);
  if (!created(vkAllocateMemory(device, &allocation, nullptr, &stagingMemory), stagingMemory)) {
    // A buffer without memory is of no use, and a size of 0 would hide it
    // from the teardown.
    vkDestroyBuffer(device, stagingBuffer, nullptr);
    stagingBuffer = VK_NULL_HANDLE;
    return;
  }
  vkBindBufferMemory(device, stagingBuffer, stagingMemory, 0);
  // Set last, once buffer and memory both exist and are bound, because a nonzero size is what
  // marks them as usable and due for release.
  stagingSize = static_cast<uint32_t>(needs.size);
}

// Slot must be below kTextureSlots; it is not checked. An early return leaves what was already
// made in the slot, where destroyTextures finds it if the slot is counted.
void TextureStore::uploadTexture(uint32_t slot, const ImageRecord& image) {
  const Renderer& r = *gMemoryArena.renderer;
  TextureSlot& target = slots[slot];

  const uint32_t n = imageByteSize(image);
  if (stagingSize < n) ensureStagingBuffer(n);
  // Without staging memory there is nothing to copy from.
  if (stagingSize < n) return;
  void* mapped = nullptr;
  // Staging comes before any object is made, so a failure up to here leaves the slot untouched.
  if (vkMapMemory(r.r_device, stagingMemory, 0, stagingSize, 0, &mapped) != VK_SUCCESS) return;
  std::memcpy(mapped, image.pixels, n);
  vkUnmapMemory(r.r_device, stagingMemory);

  // The image must be both a copy target for the upload and readable by a sampler.
  const ImageShape shape = {kTextureFormat, {image.width, image.height}, 1, VK_SAMPLE_COUNT_1_BIT,
                            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT};
  if (!succeededOrMessage(createImage(shape, &target.image), "\nFailed to vkCreateImage")) return;

  // Textures take no dedicated allocation.
  const ImageMemoryRequirements needs = imageMemoryRequirements(target.image);
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = needs.size;
  allocation.memoryTypeIndex = findMemoryType(needs.typeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!createdOrMessage(vkAllocateMemory(r.r_device, &allocation, nullptr, &target.memory), target.memory,
                        "\nFailed to vkAllocateMemory")) {
    return;
  }
  // Memory has to be bound before the image is used in commands or given a view.
  vkBindImageMemory(r.r_device, target.image, target.memory, 0);

  // Returns after the queue is idle, so the next upload may overwrite the staging bytes.
  recordAndRunUpload(stagingBuffer, target.image, image);

  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = target.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = kTextureFormat;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  createdOrBox(vkCreateImageView(r.r_device, &view, nullptr, &target.view), target.view, "vkCreateImageView");

  VkSamplerCreateInfo sampler{};
  sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  // Clamping keeps linear filtering at an edge from blending in texels of the opposite edge.
  sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.anisotropyEnable = VK_TRUE;
  sampler.maxAnisotropy = kMaxAnisotropy;
  sampler.compareOp = VK_COMPARE_OP_ALWAYS;
  sampler.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
  createdOrBox(vkCreateSampler(r.r_device, &sampler, nullptr, &target.sampler), target.sampler, "vkCreateSampler");
}

// The device must be idle, as destroyRenderer ensures by waiting first. Vulkan ignores null
// handles here, so partly filled slots are handled too, provided their unused handles are null.
void TextureStore::destroyTextures() {
  const VkDevice device = gMemoryArena.renderer->r_device;
  releaseStaging(device, *this);
  // The second test keeps a count above the array's size from reading past its end.
  for (uint32_t i = 0; i < textureCount && i < kTextureSlots; ++i) {
    vkDestroySampler(device, slots[i].sampler, nullptr);
    // The view goes before its image, and the memory is freed only after the image bound to it.
    vkDestroyImageView(device, slots[i].view, nullptr);
    vkDestroyImage(device, slots[i].image, nullptr);
    vkFreeMemory(device, slots[i].memory, nullptr);
  }
}
