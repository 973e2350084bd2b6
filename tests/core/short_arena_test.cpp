/*
 * Checks the arena that hands out 16-byte-aligned pieces and takes them back in reverse order: how
 * requests are rounded, that releasing restores the start, and when it ends the process. Each push
 * advances top, whose entry then holds the next free address; pop must be given the latest piece.
 * Exhausted bytes give a message, while a wrong pop or a full table exits silently.
 */
#include "core/short_arena.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A small arena over its own region, for the allocator's rules.
struct SmallShortArena {
  // The 16 spare bytes cover the up to 15 lost by aligning the start.
  explicit SmallShortArena(uint32_t entries, size_t bytes) : table(entries), region(bytes + 16) {
    uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(region.data()) + 15) / 16 * 16);
    arena.init(table.data(), entries, start, start + bytes);
  }
  uint8_t* start() const { return arena.table[0].address; }

  std::vector<ShortArenaEntry> table;
  std::vector<uint8_t> region;
  ShortArena arena{};
};

TEST(ShortArena, RoundsEachRequestToTheNextMultipleOf16Above) {
  struct Case {
    uint64_t request;
    uint64_t advance;
  };
  for (const Case c : {Case{0, 16}, Case{1, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}, Case{100, 112}}) {
    SmallShortArena s(8, 4096);
    uint8_t* first = static_cast<uint8_t*>(s.arena.push(c.request));
    // The second piece starts where the first one's rounded size ends, so their distance is the
    // advance.
    uint8_t* second = static_cast<uint8_t*>(s.arena.push(1));
    EXPECT_EQ(first, s.start());
    EXPECT_EQ(second - first, static_cast<ptrdiff_t>(c.advance)) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
  }
}

TEST(ShortArena, LastInFirstOutRestoresTheArena) {
  SmallShortArena s(8, 4096);
  void* a = s.arena.push(40);
  void* b = s.arena.push(8);
  EXPECT_EQ(s.arena.top, 2u);
  s.arena.pop(b);
  s.arena.pop(a);
  EXPECT_EQ(s.arena.top, 0u);
  EXPECT_EQ(s.arena.table[0].address, s.start());
  EXPECT_EQ(s.arena.table[0].size, 0u);
  EXPECT_EQ(s.arena.push(5), a);
}

TEST(ShortArena, AReservationEndingAtTheRegionEndIsAccepted) {
  SmallShortArena s(8, 64);
  // 47 rounds to 48 and 15 to 16, filling the 64 bytes exactly.
  s.arena.push(47);
  void* last = s.arena.push(15);
  EXPECT_EQ(static_cast<uint8_t*>(last) + 16, s.arena.end);
}

using ShortArenaDeath = ::testing::Test;

TEST(ShortArenaDeath, ReleaseOutOfOrderEndsTheProcessSilently) {
  SmallShortArena s(8, 4096);
  void* a = s.arena.push(16);
  s.arena.push(16);
  // Another piece was pushed after a, so a is not the latest and pop refuses it.
  EXPECT_EXIT(s.arena.pop(a), ::testing::ExitedWithCode(1), ::testing::IsEmpty());
}

TEST(ShortArenaDeath, PopOnAnEmptyArenaEndsTheProcessSilently) {
  SmallShortArena s(8, 4096);
  EXPECT_EXIT(s.arena.pop(s.start()), ::testing::ExitedWithCode(1), ::testing::IsEmpty());
}

TEST(ShortArenaDeath, AtMost127LiveReservations) {
  SmallShortArena s(128, 1 << 16);
  // One of the 128 entries must hold the next free address, which leaves 127 for live pieces.
  for (int i = 0; i < 127; ++i) s.arena.push(1);
  EXPECT_EQ(s.arena.top, 127u);
  EXPECT_EXIT(s.arena.push(1), ::testing::ExitedWithCode(1), ::testing::IsEmpty());
}

TEST(ShortArenaDeath, ExhaustedRegionShowsTheBoxAndEnds) {
  SmallShortArena s(8, 64);
  s.arena.push(47);
  s.arena.push(15);
  // No bytes are left, and a request of 0 still needs 16.
  EXPECT_EXIT(s.arena.push(0), ::testing::ExitedWithCode(1),
              ::testing::StrEq("\nFatal Error: Don't have enough short mem.\n"));
}

}  // namespace
