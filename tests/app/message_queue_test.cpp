// The main thread's message ring: 64 messages wait at most; posting and
// taking go on across its end for as long as the process runs.
#include "app/message_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

constexpr int32_t kRingSize = 64;

std::vector<int32_t> takeAll() {
  std::vector<int32_t> codes;
  WindowMessage message{};
  while (takeWindowMessage(message)) {
    EXPECT_TRUE(isQuitMessage(message));
    codes.push_back(quitMessageCode(message));
  }
  return codes;
}

std::vector<int32_t> postRange(int32_t from, int32_t count) {
  std::vector<int32_t> codes;
  for (int32_t c = from; c < from + count; ++c) {
    postQuitMessage(c);
    codes.push_back(c);
  }
  return codes;
}

TEST(MessageQueue, MessagesComeOutInOrderAcrossTheEndOfTheRing) {
  ASSERT_TRUE(takeAll().empty());
  // Batches of sizes that put the ring's start at every kind of place:
  // the ring full, then a wrap in the middle of a batch, then several laps.
  const int32_t batches[] = {kRingSize, 1, 40, kRingSize, 63, 7, 50, 64, 33};
  int32_t next = 1;
  for (int32_t size : batches) {
    const std::vector<int32_t> posted = postRange(next, size);
    next += size;
    EXPECT_EQ(takeAll(), posted) << "batch of " << size;
  }
  // Posting and taking in turn, the ring never empty, over several laps.
  std::deque<int32_t> waiting;
  for (int32_t i = 0; i < 3 * kRingSize; ++i) {
    postQuitMessage(1000 + i);
    waiting.push_back(1000 + i);
    if (i % 4 == 0) continue;
    WindowMessage message{};
    ASSERT_TRUE(takeWindowMessage(message)) << i;
    EXPECT_EQ(quitMessageCode(message), waiting.front()) << i;
    waiting.pop_front();
  }
  EXPECT_EQ(takeAll(), std::vector<int32_t>(waiting.begin(), waiting.end()));
}

// A full ring keeps what waits in it and drops what comes on top.
TEST(MessageQueue, AFullRingDropsTheNewestMessage) {
  ASSERT_TRUE(takeAll().empty());
  postRange(1, 10);
  ASSERT_EQ(takeAll().size(), 10u);  // the ring's start is now inside it
  const std::vector<int32_t> kept = postRange(100, kRingSize);
  postQuitMessage(999);
  EXPECT_EQ(takeAll(), kept);
  EXPECT_TRUE(takeAll().empty());
}

}  // namespace
