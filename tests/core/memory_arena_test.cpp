/*
 * Checks the set-up of the global arena and the buffers drawn from it: where the singleton records
 * lie in their block, how large the two regions are, and that reserved pages stay out of memory
 * until touched. Tests that use the global arena share its state, so they depend on earlier ones
 * leaving nothing on the short arena. The failure test builds its own arena in a child process
 * with little address space.
 */
#include "core/memory_arena.h"

#include "app/app_window.h"
#include "audio/audio_engine.h"
#include "core/arena_buffers.h"
#include "core/long_arena.h"
#include "core/short_arena.h"
#include "core/virtual_memory.h"
#include "render/renderer.h"
#include "render/texture_store.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/test_output.h"
#include "xr/xr_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

bool allZero(const void* p, size_t n) {
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(MemoryArena, LaysOutTheSingletonBlockInOrder) {
  ensureMemoryArena();
  const MemoryArena& a = gMemoryArena;
  const uintptr_t block = address(a.window);
  EXPECT_EQ(block % 4096, 0u);
  EXPECT_LT(address(a.window), address(a.renderer));
  EXPECT_LT(address(a.renderer), address(a.memoryProperties));
  EXPECT_LT(address(a.memoryProperties), address(a.xr));
  // Window, renderer, memory properties and XR context share the block's first page; the desktop
  // texture starts the second.
  EXPECT_LE(address(a.xr) + sizeof(XrContext), block + 4096);
  EXPECT_EQ(address(a.desktopTexture), block + 4096);
  EXPECT_LT(address(a.desktopTexture), address(a.audio));
  EXPECT_LT(address(a.audio), address(a.shortArena));
  EXPECT_EQ(address(a.shortArena->table), address(a.shortArena) + sizeof(ShortArena));
  // Adding 1 turns less-than into at-most: the short table may end exactly where the long arena
  // begins.
  EXPECT_LT(address(a.shortArena->table + kShortArenaEntries), address(a.longArena) + 1);
  EXPECT_EQ(address(a.longArena->table), address(a.longArena) + sizeof(LongArena));
  EXPECT_LE(address(a.longArena->table + kLongArenaEntries), block + kSingletonBlockBytes);
}

TEST(MemoryArena, AllocatorsCoverTheirRegions) {
  ensureMemoryArena();
  const ShortArena& s = *gMemoryArena.shortArena;
  const LongArena& l = *gMemoryArena.longArena;
  EXPECT_EQ(s.capacity, 128u);
  EXPECT_EQ(l.capacity, 512u);
  // Entry 0 holds the start of the region, so its distance to end is the whole size, 40 MiB.
  EXPECT_EQ(address(s.end) - address(s.table[0].address), 41943040u);
  EXPECT_EQ(address(l.end) - address(l.table[0].address), 41943040u);
  EXPECT_EQ(address(s.table[0].address) % 4096, 0u);
  EXPECT_EQ(address(l.table[0].address) % 4096, 0u);
}

// Counts the pages in memory: mincore writes one byte per page, with the low bit set if it is
// resident. The region must be page-aligned and pages 4096 bytes. A failed call gives SIZE_MAX,
// which is above the limits tested here.
size_t residentPages(void* region, size_t bytes) {
  std::vector<unsigned char> pages(bytes / 4096);
  if (mincore(region, bytes, pages.data()) != 0) return SIZE_MAX;
  size_t resident = 0;
  for (unsigned char page : pages) resident += page & 1;
  return resident;
}

// Reserving commits without making the pages resident (start-up would
// otherwise fill every page of the 80 MiB); a touched page stays resident.
TEST(MemoryArena, ReservedPagesBecomeResidentOnlyWhenTouched) {
  constexpr size_t kBytes = 41943040;
  uint8_t* region = static_cast<uint8_t*>(reservePages(kBytes, false));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(residentPages(region, kBytes), 0u);
  region[kBytes / 2] = 1;
  region[kBytes - 1] = 2;
  const size_t touched = residentPages(region, kBytes);
  EXPECT_GE(touched, 2u);
  // A transparent huge page may bring in up to 2 MiB around each touch.
  EXPECT_LE(touched, 2u * 512u);
  // Read after counting, because reading can make pages resident too.
  EXPECT_TRUE(allZero(region, kBytes / 2));
  EXPECT_EQ(region[kBytes / 2], 1);
  munmap(region, kBytes);
}

TEST(MemoryArena, SingletonRecordsStartZeroFilled) {
  ensureMemoryArena();
  // Holds as long as no earlier test in the process has filled in these records.
  EXPECT_TRUE(allZero(gMemoryArena.window, sizeof(AppWindow)));
  EXPECT_TRUE(allZero(gMemoryArena.renderer, sizeof(Renderer)));
  EXPECT_TRUE(allZero(gMemoryArena.xr, sizeof(XrContext)));
  EXPECT_TRUE(allZero(gMemoryArena.desktopTexture, sizeof(TextureStore)));
}

TEST(ArenaBuffers, ShortKeepsTheRequestLongKeepsTheRoundedSize) {
  ensureMemoryArena();
  ShortBuffer a = ShortBuffer::create(20);
  // The 20 bytes of a round up to 32, so b starts 32 bytes after it.
  ShortBuffer b = ShortBuffer::create(1);
  EXPECT_EQ(a.size, 20u);
  EXPECT_EQ(static_cast<uint8_t*>(b.data()) - static_cast<uint8_t*>(a.data()), 32);
  // clear() zeroes exactly the size, not the rounded reservation.
  std::memset(a.data(), 0xAB, 32);
  a.clear();
  EXPECT_TRUE(allZero(a.data(), 20));
  EXPECT_EQ(static_cast<uint8_t*>(a.data())[20], 0xAB);
  // The short arena takes back just its latest reservation, so b goes before a.
  b.release();
  a.release();
  EXPECT_EQ(gMemoryArena.shortArena->top, 0u);

  const uint64_t serialBefore = gMemoryArena.longArena->serial;
  LongBuffer l = LongBuffer::create(20);
  EXPECT_EQ(l.size, 32u);
  EXPECT_EQ(l.serial, serialBefore + 1);
  std::memset(l.data(), 0xCD, 32);
  l.clear();
  EXPECT_TRUE(allZero(l.data(), 32));
}

using MemoryArenaDeath = ::testing::Test;

// With the address space capped below the three reservations, init prints
// the reservation error on the console and ends the process with code 1.
TEST(MemoryArenaDeath, FailedReservationIsReportedAndEndsTheProcess) {
  // init writes to standard output, while EXPECT_EXIT matches stderr, so the child's output is
  // redirected into a file that both processes have open.
  std::FILE* console = makeTestFile();
  ASSERT_NE(console, nullptr);
  const int fd = fileno(console);
  // The limit of 64 MiB is less than the two 40 MiB regions together, so a reservation must fail;
  // error 12 is ENOMEM.
  EXPECT_EXIT(
      {
        dup2(fd, STDOUT_FILENO);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = 64u << 20;
        setrlimit(RLIMIT_AS, &limit);
        MemoryArena arena{};
        arena.init(40, 40);
      },
      ::testing::ExitedWithCode(1), "");
  std::string text(64, '\0');
  // The child's writes moved the shared file offset, so pread reads from 0 explicitly; on failure
  // the text becomes empty and the comparison fails.
  const ssize_t n = pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::fclose(console);
  EXPECT_EQ(text, "\nVirtualAlloc error: 12 Unknown Error.");
}

}  // namespace
