/*
 * Reserves three page regions and places the program's shared records in them. The first block
 * holds the singleton records and the entry tables of both arenas, at offsets fixed at compile
 * time; the other two regions are the memory that the short and the long arena give out. init has
 * to run before anything uses a pointer of gMemoryArena, and it ends the process when a region
 * can't be had.
 */
#include "core/memory_arena.h"

#include "app/app_window.h"
#include "app/console_out.h"
#include "audio/audio_engine.h"
#include "core/long_arena.h"
#include "core/process_exit.h"
#include "core/short_arena.h"
#include "core/virtual_memory.h"
#include "render/renderer.h"
#include "render/texture_store.h"
#include "xr/xr_context.h"

MemoryArena gMemoryArena;

namespace {

constexpr uint64_t kMebibyte = 1048576;
constexpr uint64_t kSecondGroupOffset = 4096;
constexpr uint32_t kNoSystemResources = 1450;

// Divides and multiplies, so the alignment need not be a power of two: offset 13 at alignment 8
// gives 20 / 8 * 8 = 16, and 16 stays 16.
constexpr uint64_t alignUp(uint64_t offset, uint64_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

template <typename T>
constexpr uint64_t at(uint64_t previousEnd) {
  return alignUp(previousEnd, alignof(T));
}

// Offsets of the records in the singleton block, each directly after the
// previous one (at its own alignment).
struct BlockLayout {
  static constexpr uint64_t window = 0;
  static constexpr uint64_t renderer = at<Renderer>(window + sizeof(AppWindow));
  static constexpr uint64_t memoryProperties = at<VkPhysicalDeviceMemoryProperties>(renderer + sizeof(Renderer));
  static constexpr uint64_t xr = at<XrContext>(memoryProperties + sizeof(VkPhysicalDeviceMemoryProperties));
  static constexpr uint64_t firstGroupEnd = xr + sizeof(XrContext);

  // Starts at a fixed offset, not at firstGroupEnd, so the first group can grow without moving
  // these records until the assert below stops it.
  static constexpr uint64_t desktopTexture = kSecondGroupOffset;
  static constexpr uint64_t audio = at<AudioEngine>(desktopTexture + sizeof(TextureStore));
  static constexpr uint64_t shortArena = at<ShortArena>(audio + sizeof(AudioEngine));
  static constexpr uint64_t shortTable = shortArena + sizeof(ShortArena);
  static constexpr uint64_t longArena = at<LongArena>(shortTable + kShortArenaEntries * sizeof(ShortArenaEntry));
  static constexpr uint64_t longTable = longArena + sizeof(LongArena);
  static constexpr uint64_t end = longTable + kLongArenaEntries * sizeof(LongArenaEntry);
};

static_assert(BlockLayout::firstGroupEnd <= kSecondGroupOffset, "window, renderer and XR context exceed 4096 bytes");
static_assert(BlockLayout::end <= kSingletonBlockBytes, "singleton records exceed the 2 MiB block");
// The tables follow their arenas without a call to at: an arena's size is a multiple of its own
// alignment, so its end suits entries that need no stricter one.
static_assert(alignof(ShortArenaEntry) <= alignof(ShortArena) && alignof(LongArenaEntry) <= alignof(LongArena));

void reportReservationFailure() {
  // Read before the console is opened, since later system calls can replace the last error.
  const uint32_t code = lastSystemError();
  ConsoleOut out;
  out.open();
  out.writeText("\nVirtualAlloc error: ")
      .writeNumber(code)
      .writeText(" ")
      .writeText(code == kNoSystemResources ? "ERROR_NO_SYSTEM_RESOURCES" : "Unknown Error.");
}

template <typename T>
T* record(uint8_t* block, uint64_t offset) {
  // Only a cast: no constructor runs, so a record begins with the bytes its pages hold.
  return reinterpret_cast<T*>(block + offset);
}

}  // namespace

// Each size must stay below 4096 MiB, since 4096 * 1048576 wraps to 0 in 32 bits.
void MemoryArena::init(uint32_t shortMiB, uint32_t longMiB) {
  // Formed in 32 bits, as the sizes are given in whole MiB.
  const uint32_t shortBytes = shortMiB * static_cast<uint32_t>(kMebibyte);
  const uint32_t longBytes = longMiB * static_cast<uint32_t>(kMebibyte);
  const bool largePages = enableLargePages(kSingletonBlockBytes + shortBytes + longBytes);

  uint8_t* block = static_cast<uint8_t*>(reservePages(kSingletonBlockBytes, largePages));
  uint8_t* shortRegion = static_cast<uint8_t*>(reservePages(shortBytes, largePages));
  uint8_t* longRegion = static_cast<uint8_t*>(reservePages(longBytes, largePages));
  if (block == nullptr || shortRegion == nullptr || longRegion == nullptr) {
    reportReservationFailure();
    // Nothing can run without the arena.
    exitProcess(1);
  }

  window = record<AppWindow>(block, BlockLayout::window);
  renderer = record<Renderer>(block, BlockLayout::renderer);
  memoryProperties = record<VkPhysicalDeviceMemoryProperties>(block, BlockLayout::memoryProperties);
  xr = record<XrContext>(block, BlockLayout::xr);
  desktopTexture = record<TextureStore>(block, BlockLayout::desktopTexture);
  audio = record<AudioEngine>(block, BlockLayout::audio);
  shortArena = record<ShortArena>(block, BlockLayout::shortArena);
  longArena = record<LongArena>(block, BlockLayout::longArena);

  // The entry tables lie in the singleton block, which leaves each region whole for reservations.
  shortArena->init(record<ShortArenaEntry>(block, BlockLayout::shortTable), kShortArenaEntries, shortRegion,
                   shortRegion + shortBytes);
  longArena->init(record<LongArenaEntry>(block, BlockLayout::longTable), kLongArenaEntries, longRegion,
                  longRegion + longBytes);
}
