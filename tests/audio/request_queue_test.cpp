// The cue request ring between the main thread and the audio thread.
#include "audio/audio_engine.h"
#include "audio/request_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::vector<uint16_t> takeAll(RequestQueue& queue) {
  std::vector<uint16_t> taken;
  uint16_t sound;
  while (queue.take(&sound)) taken.push_back(sound);
  return taken;
}

// The engine record is zero-filled before either thread uses it.
std::unique_ptr<AudioEngine> zeroedEngine() { return std::make_unique<AudioEngine>(); }

TEST(RequestQueue, StartsEmpty) {
  auto engine = zeroedEngine();
  uint16_t sound = 77;
  EXPECT_FALSE(engine->requestQueue.take(&sound));
  EXPECT_EQ(sound, 77) << "nothing is written when the queue is empty";
}

TEST(RequestQueue, RequestsWaitUntilTakenAndComeOutInOrder) {
  auto engine = zeroedEngine();
  engine->requestCue(1);
  engine->requestCue(3);
  engine->requestCue(1);
  EXPECT_EQ(takeAll(engine->requestQueue), (std::vector<uint16_t>{1, 3, 1}));
  EXPECT_TRUE(takeAll(engine->requestQueue).empty());
}

TEST(RequestQueue, HoldsThirtyOnePendingAndDropsTheNext) {
  auto engine = zeroedEngine();
  std::vector<uint16_t> made;
  for (uint16_t s = 100; s < 132; ++s) engine->requestCue(s);
  for (uint16_t s = 100; s < 131; ++s) made.push_back(s);
  EXPECT_EQ(takeAll(engine->requestQueue), made) << "the 32nd request is dropped, the first 31 survive";
  engine->requestCue(7);
  EXPECT_EQ(takeAll(engine->requestQueue), (std::vector<uint16_t>{7})) << "room again after taking";
}

TEST(RequestQueue, WrapsAroundToWhereItBegan) {
  auto engine = zeroedEngine();
  RequestQueue& queue = engine->requestQueue;
  for (uint16_t s = 0; s < 32; ++s) {
    engine->requestCue(s);
    uint16_t sound = 0xFFFF;
    ASSERT_TRUE(queue.take(&sound));
    EXPECT_EQ(sound, s);
  }
  EXPECT_EQ(queue.writeIndex.load(), 0);
  EXPECT_EQ(queue.readIndex.load(), 0);
  uint16_t sound;
  EXPECT_FALSE(queue.take(&sound));
}

TEST(RequestQueue, UnknownSoundNumbersPassUnchanged) {
  auto engine = zeroedEngine();
  engine->requestCue(16);
  engine->requestCue(0xFFFF);
  EXPECT_EQ(takeAll(engine->requestQueue), (std::vector<uint16_t>{16, 0xFFFF}));
}

// A real producer and a real consumer thread. The producer keeps at most 30
// requests outstanding (it learns what was consumed from a counter of its
// own, never from the queue), so none may be dropped: the consumer must see
// every number exactly once, in order.
TEST(RequestQueueThreads, DeliversEverythingInOrderWithinCapacity) {
  constexpr uint32_t kRequests = 200000;
  constexpr uint32_t kOutstanding = 30;
  auto engine = zeroedEngine();
  std::atomic<uint32_t> consumed{0};
  std::vector<uint16_t> received;
  received.reserve(kRequests);

  std::thread consumer([&] {
    uint16_t sound;
    while (received.size() < kRequests) {
      if (engine->requestQueue.take(&sound)) {
        received.push_back(sound);
        consumed.store(static_cast<uint32_t>(received.size()), std::memory_order_release);
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::thread producer([&] {
    for (uint32_t i = 0; i < kRequests; ++i) {
      while (i - consumed.load(std::memory_order_acquire) >= kOutstanding) std::this_thread::yield();
      engine->requestCue(static_cast<uint16_t>(i));
    }
  });
  producer.join();
  consumer.join();

  ASSERT_EQ(received.size(), kRequests);
  for (uint32_t i = 0; i < kRequests; ++i) ASSERT_EQ(received[i], static_cast<uint16_t>(i)) << "request " << i;
  uint16_t sound;
  EXPECT_FALSE(engine->requestQueue.take(&sound)) << "nothing duplicated";
}

// A producer that never waits may lose requests when the ring is full, but
// what arrives is still in order and never twice.
TEST(RequestQueueThreads, AFloodingProducerLosesRequestsButNeverReordersOrRepeats) {
  constexpr uint16_t kRequests = 60000;
  auto engine = zeroedEngine();
  std::atomic<bool> done{false};
  std::vector<uint16_t> received;

  std::thread consumer([&] {
    uint16_t sound;
    for (;;) {
      const bool finished = done.load(std::memory_order_acquire);
      if (engine->requestQueue.take(&sound)) {
        received.push_back(sound);
      } else if (finished) {
        return;
      }
    }
  });
  std::thread producer([&] {
    for (uint32_t i = 1; i <= kRequests; ++i) engine->requestCue(static_cast<uint16_t>(i));
    done.store(true, std::memory_order_release);
  });
  producer.join();
  consumer.join();

  ASSERT_FALSE(received.empty());
  EXPECT_LE(received.back(), kRequests);
  for (size_t k = 1; k < received.size(); ++k) ASSERT_LT(received[k - 1], received[k]) << "at " << k;
}

}  // namespace
