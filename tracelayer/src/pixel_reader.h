// Reads one pixel per view of the app's released swapchain images with the
// layer's own command pool, fences and host buffer, on the app's queue. A
// copy is submitted at xrEndFrame and collected when its fence has
// signalled, usually by the next frame, so the app never waits for it.
#pragma once

#include "xr_headers.h"

#include <array>
#include <cstdint>

constexpr uint32_t kPixelSlots = 4;
constexpr uint32_t kPixelViews = 2;

struct PixelSource {
  VkImage image;
  uint32_t arrayLayer;
  int32_t x, y;
  bool swapRedBlue;  // a BGRA format
};

struct PixelSlot {
  VkCommandBuffer commands;
  VkFence fence;
  bool busy;
  bool wanted[kPixelViews];
  bool swapRedBlue[kPixelViews];
};

struct PixelReader {
  VkDevice device;
  VkQueue queue;
  VkCommandPool pool;
  VkBuffer buffer;
  VkDeviceMemory memory;
  const uint8_t* mapped;
  std::array<PixelSlot, kPixelSlots> slots;
};

struct Rgba {
  bool present;
  uint8_t r, g, b, a;
};

// Leaves reader.pool null when anything fails; the other calls are then
// harmless.
void createPixelReader(PixelReader& reader, const XrGraphicsBindingVulkanKHR& binding);
// Waits for the copies still on the queue, then destroys everything.
void destroyPixelReader(PixelReader& reader);
bool pixelReaderReady(const PixelReader& reader);

// Index of a free slot, or -1 when every slot is still busy (or the reader
// is not ready).
int freePixelSlot(const PixelReader& reader);
// Records and submits the copies of the wanted views into the slot; false
// (slot left free) when the submission failed.
bool submitPixelCopies(PixelReader& reader, int slot, const PixelSource* sources, const bool* wanted);
// True once the slot's copies have finished (with wait: after waiting for
// them). The colours are then in `out` and the slot is free again.
bool collectPixels(PixelReader& reader, int slot, bool wait, std::array<Rgba, kPixelViews>& out);
