/*
 * Checks what ConsoleOut sends to its descriptor, write by write: order, the 2048-unit cap, wide
 * text turned into UTF-8, and empty text. The fixture puts one end of a socket pair into the
 * console's handle; a test writes through it, then writes() drains the other end on the same
 * thread. Two tests without the fixture cover a console never opened and the handle that open()
 * sets.
 */
#include "app/console_out.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A datagram socket pair keeps the boundaries of each write, so every
// console write call arrives as one record, even an empty one.
class ConsoleWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, fds_), 0);
    // Asks for 1 MiB (1 << 20) of buffer, because nothing is read until a test has done its
    // writing and a full queue would block it.
    int size = 1 << 20;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    console_.handle = reinterpret_cast<ConsoleHandle>(static_cast<intptr_t>(fds_[0]));
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }

  std::vector<std::string> writes() {
    std::vector<std::string> records;
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT);
      // Zero is an empty record and is kept; only a negative result, here from a drained queue
      // under MSG_DONTWAIT, ends the loop.
      if (n < 0) break;
      records.emplace_back(buffer, static_cast<size_t>(n));
    }
    return records;
  }

  int fds_[2];
  ConsoleOut console_;
};

TEST_F(ConsoleWrites, EachPieceIsOneWriteInOrder) {
  console_.writeText("\nMax Delta from Initial Position: ").writeNumber(0.0004).writeText(" m");
  EXPECT_EQ(writes(), (std::vector<std::string>{"\nMax Delta from Initial Position: ", "0.0004", " m"}));
}

TEST_F(ConsoleWrites, TextIsCappedAt2048Characters) {
  const std::string exact(2048, 'a');
  const std::string longer = std::string(2048, 'b') + std::string(952, 'c');
  console_.writeText(exact.c_str()).writeText(longer.c_str());
  const std::vector<std::string> records = writes();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], exact);
  EXPECT_EQ(records[1], std::string(2048, 'b'));
}

TEST_F(ConsoleWrites, EmptyTextIsAZeroLengthWrite) {
  console_.writeText("").writeWide(u"");
  EXPECT_EQ(writes(), (std::vector<std::string>{"", ""}));
}

TEST_F(ConsoleWrites, WideTextArrivesAsUtf8AndIsCappedInUnits) {
  console_.writeWide(u"\nDefault Audio Output Device: Lautsprecher (Realtek\u00AE Audio) \u20AC");
  std::u16string many(3000, u'\u00E9');
  console_.writeWide(many.c_str());
  const std::vector<std::string> records = writes();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "\nDefault Audio Output Device: Lautsprecher (Realtek\xC2\xAE Audio) \xE2\x82\xAC");
  std::string expected;
  // The cap counts UTF-16 units, not bytes: 2048 of the 3000 units remain, at two bytes each, so
  // 4096 bytes arrive.
  for (int i = 0; i < 2048; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(records[1], expected);
}

TEST(ConsoleOpen, AWriterNeverOpenedWritesNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int savedStdin = dup(STDIN_FILENO);
  // Descriptor 0 now leads into the pipe, so a stray write to it would be caught.
  dup2(fds[1], STDIN_FILENO);
  ConsoleOut unopened;
  unopened.writeText("lost").writeWide(u"lost");
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  // With descriptor 0 restored, this closes the last write end; otherwise the read below would
  // wait instead of returning 0.
  close(fds[1]);
  char buffer[8];
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 0);
  close(fds[0]);
}

TEST(ConsoleOpen, UsesStandardOutput) {
  ConsoleOut console;
  console.open();
  EXPECT_EQ(console.handle, reinterpret_cast<ConsoleHandle>(static_cast<intptr_t>(STDOUT_FILENO)));
}

}  // namespace
