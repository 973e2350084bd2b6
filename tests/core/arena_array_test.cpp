/*
 * Checks the fixed-capacity array and string that reserve from the global short arena: how many
 * bytes each takes, what happens at the capacity, and the order of release. The fixture notes the
 * arena's top before a test and compares it afterwards, so a missing release fails the test that
 * caused it.
 */
#include "core/arena_array.h"
#include "core/arena_string.h"

#include "core/memory_arena.h"
#include "core/short_arena.h"
#include "tests/support/memory_arena_once.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The entry at top holds the address of the next reservation, so two calls around a create differ
// by its rounded size.
uint8_t* nextFree() { return gMemoryArena.shortArena->table[gMemoryArena.shortArena->top].address; }

class ArenaArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureMemoryArena();
    topBefore_ = gMemoryArena.shortArena->top;
  }
  void TearDown() override { EXPECT_EQ(gMemoryArena.shortArena->top, topBefore_); }
  uint32_t topBefore_ = 0;
};

TEST_F(ArenaArrays, PushBeyondCapacityIsDropped) {
  ArenaArray<uint32_t> a = ArenaArray<uint32_t>::create(2);
  a.push(7);
  a.push(8);
  a.push(9);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(*a.at(0), 7u);
  EXPECT_EQ(*a.at(1), 8u);
  a.release();
}

TEST_F(ArenaArrays, ClearZeroesEveryElementOfTheCapacity) {
  ArenaArray<uint64_t> a = ArenaArray<uint64_t>::create(5);
  // Dirties all five elements, though one is pushed, so that clearing just the used part would
  // show.
  std::memset(a.data(), 0xFF, 5 * sizeof(uint64_t));
  a.push(3);
  a.clear();
  EXPECT_EQ(a.size(), 0u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(*a.at(i), 0u);
  a.release();
}

TEST_F(ArenaArrays, EmptyArrayStillReserves16Bytes) {
  uint8_t* before = nextFree();
  ArenaArray<uint32_t> a = ArenaArray<uint32_t>::create(0);
  EXPECT_EQ(nextFree() - before, 16);
  a.push(1);
  EXPECT_EQ(a.size(), 0u);
  a.release();
}

TEST_F(ArenaArrays, StringOf64ReservesEightyZeroBytes) {
  uint8_t* before = nextFree();
  // Dirt in the free space proves that create zeroes it; 64 characters and a terminator make 65
  // bytes, rounded to 80.
  std::memset(before, 0x5A, 80);
  ArenaString s = ArenaString::create(64);
  EXPECT_EQ(nextFree() - before, 80);
  EXPECT_EQ(s.storage.size, 65u);
  EXPECT_EQ(s.capacity, 64u);
  EXPECT_EQ(s.length, 0u);
  EXPECT_STREQ(s.data(), "");
  for (int i = 0; i < 65; ++i) EXPECT_EQ(s.data()[i], 0) << i;
  s.setLength(3);
  EXPECT_EQ(s.length, 3u);
  s.release();
}

TEST_F(ArenaArrays, CollectionsReleaseLikeStackFrames) {
  ArenaArray<int> outer = ArenaArray<int>::create(10);
  ArenaString inner = ArenaString::create(10);
  // 40 bytes of ints round to 48; the text follows directly.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(inner.data()), reinterpret_cast<uint8_t*>(outer.data()) + 48);
  inner.release();
  outer.release();
}

using ArenaArrayDeath = ArenaArrays;

// A capacity whose byte size does not fit in 32 bits (a huge count from an
// enumeration) must exhaust the region, not wrap round to a tiny reservation.
TEST_F(ArenaArrayDeath, OversizedArrayExhaustsTheRegion) {
  // 2^29 elements of 8 bytes are 2^32 bytes, which is 0 in 32 bits and would pass as a 16-byte
  // reservation.
  EXPECT_EXIT(ArenaArray<uint64_t>::create(1u << 29), ::testing::ExitedWithCode(1),
              ::testing::StrEq("\nFatal Error: Don't have enough short mem.\n"));
}

}  // namespace
