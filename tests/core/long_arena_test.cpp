/*
 * Checks the arena that numbers its reservations: rounding, serials, and the two ways it runs out,
 * entries and bytes. Each test gets a small arena over its own vectors, so counts start at zero.
 * Two tests let a pair of threads reserve from one arena, then sort the returned entries by
 * address and by serial: touching neighbours rule out overlaps and gaps, and an unbroken sequence
 * rules out repeated serials.
 */
#include "core/long_arena.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

namespace {

struct SmallLongArena {
  // The region gets 16 spare bytes because rounding its start up to a multiple of 16 skips at most
  // 15. The vectors must not be resized afterwards, as the arena works directly in their memory.
  SmallLongArena(uint32_t entries, size_t bytes) : table(entries), region(bytes + 16) {
    uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(region.data()) + 15) / 16 * 16);
    arena.init(table.data(), entries, start, start + bytes);
  }
  std::vector<LongArenaEntry> table;
  std::vector<uint8_t> region;
  LongArena arena{};
};

TEST(LongArena, SerialsCountFromOneAndSizesAreRounded) {
  SmallLongArena s(8, 4096);
  // Sizes go to the next multiple of 16 strictly above the request: 0 gives 16, while 16 and 17
  // both give 32.
  const LongArenaEntry a = s.arena.allocate(0);
  const LongArenaEntry b = s.arena.allocate(16);
  const LongArenaEntry c = s.arena.allocate(17);
  EXPECT_EQ(a.serial, 1u);
  EXPECT_EQ(b.serial, 2u);
  EXPECT_EQ(c.serial, 3u);
  EXPECT_EQ(a.size, 16u);
  EXPECT_EQ(b.size, 32u);
  EXPECT_EQ(c.size, 32u);
  EXPECT_EQ(b.address, a.address + 16);
  EXPECT_EQ(c.address, b.address + 32);
  EXPECT_EQ(s.arena.count, 3u);
  // The entry after the last reservation already holds the next free address, with size and serial
  // still zero.
  EXPECT_EQ(s.table[3].address, c.address + 32);
  EXPECT_EQ(s.table[3].size, 0u);
  EXPECT_EQ(s.table[3].serial, 0u);
}

TEST(LongArena, TwoThreadsNeverGetOverlappingReservations) {
  SmallLongArena s(512, 1 << 20);
  std::vector<LongArenaEntry> first, second;
  auto take = [&s](std::vector<LongArenaEntry>* out) {
    // The 500 reservations fit the 512 entries, and sizes 0 to 49 round to at most 64 bytes, far
    // below the 1 MiB region.
    for (int i = 0; i < 250; ++i) out->push_back(s.arena.allocate(static_cast<uint64_t>(i % 50)));
  };
  std::thread t1(take, &first);
  std::thread t2(take, &second);
  t1.join();
  t2.join();
  std::vector<LongArenaEntry> all = first;
  all.insert(all.end(), second.begin(), second.end());
  std::sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.address < r.address; });
  for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].address, all[i - 1].address + all[i - 1].size);
  std::sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.serial < r.serial; });
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].serial, i + 1);
  EXPECT_EQ(s.arena.serial, 500u);
}

// Both threads start together and reserve as fast as they can, so their
// reservations really do run at the same time: every reservation must still
// be its own piece of the region, of its own size, and none may be lost. A
// few rounds, as one round of a race can happen to come out right.
TEST(LongArena, ReservationsOfTwoThreadsAtOnceStayApartAndAllCount) {
  constexpr uint32_t kPerThread = 40000;
  constexpr int kRounds = 6;
  // Requests run from 0 to 48 bytes, so rounded sizes are 16 to 64; they differ between the
  // threads at many steps, which helps mixed-up entries show.
  auto requested = [](uint32_t thread, uint32_t call) -> uint64_t { return (call * 7 + thread * 3) % 49; };
  for (int round = 0; round < kRounds; ++round) {
    // One entry more than the 80000 reservations, since the last must stay free for the next
    // address; 64 bytes each covers the largest rounded size.
    SmallLongArena s(2 * kPerThread + 1, 2 * kPerThread * 64);
    const uint8_t* start = s.table[0].address;
    std::vector<LongArenaEntry> taken[2];
    std::latch bothReady(2);
    auto take = [&](uint32_t thread) {
      // Space is set aside before the latch so that growing the vector does not slow the race.
      taken[thread].reserve(kPerThread);
      bothReady.arrive_and_wait();
      for (uint32_t i = 0; i < kPerThread; ++i) taken[thread].push_back(s.arena.allocate(requested(thread, i)));
    };
    std::thread first(take, 0u);
    std::thread second(take, 1u);
    first.join();
    second.join();

    uint64_t expectedBytes = 0;
    size_t wrongSizes = 0;
    std::vector<LongArenaEntry> all;
    for (uint32_t t = 0; t < 2; ++t) {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        const uint64_t size = (requested(t, i) / 16 + 1) * 16;
        wrongSizes += taken[t][i].size != size;
        expectedBytes += size;
      }
      all.insert(all.end(), taken[t].begin(), taken[t].end());
    }
    EXPECT_EQ(wrongSizes, 0u) << "round " << round;
    std::sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.address < r.address; });
    EXPECT_EQ(all.front().address, start) << "round " << round;
    size_t touching = 0;
    for (size_t i = 1; i < all.size(); ++i) touching += all[i].address == all[i - 1].address + all[i - 1].size;
    EXPECT_EQ(touching, all.size() - 1) << "round " << round << ": reservations overlap or leave gaps";
    std::sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.serial < r.serial; });
    size_t inSequence = 0;
    for (size_t i = 0; i < all.size(); ++i) inSequence += all[i].serial == i + 1;
    EXPECT_EQ(inSequence, all.size()) << "round " << round << ": serials repeat or are missing";
    EXPECT_EQ(s.arena.count, 2 * kPerThread) << "round " << round;
    EXPECT_EQ(s.arena.serial, 2 * kPerThread) << "round " << round;
    EXPECT_EQ(s.table[s.arena.count].address, start + expectedBytes) << "round " << round;
  }
}

using LongArenaDeath = ::testing::Test;

// The 512th entry has to hold the next free address, so 511 reservations fit; one more ends the
// process with nothing on stderr, although bytes remain.
TEST(LongArenaDeath, AtMost511ReservationsEver) {
  SmallLongArena s(512, 1 << 16);
  for (int i = 0; i < 511; ++i) s.arena.allocate(1);
  EXPECT_EQ(s.arena.count, 511u);
  EXPECT_EXIT(s.arena.allocate(1), ::testing::ExitedWithCode(1), ::testing::IsEmpty());
}

TEST(LongArenaDeath, ExhaustedRegionShowsTheBoxAndEnds) {
  SmallLongArena s(8, 64);
  // 63 rounds to 64 and fills the region, so even a request of 0, which needs 16 bytes, fails.
  s.arena.allocate(63);
  EXPECT_EXIT(s.arena.allocate(0), ::testing::ExitedWithCode(1),
              ::testing::StrEq("\nFatal Error: Don't have enough long mem.\n"));
}

}  // namespace
