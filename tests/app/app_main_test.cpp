#include "app/app_main.h"

#include "app/message_queue.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

namespace {

// A quit message already pending when the loop starts (one the window posted
// during start-up) ends the loop after its first pass; teardown runs and
// the main function returns 0.
TEST(AppMain, AQuitPendingAtTheStartEndsTheLoopAfterOnePass) {
  ASSERT_TRUE(ensureXvfb());
  postQuitMessage(0);
  EXPECT_EQ(appMain(nullptr, nullptr, u"ignored options", 0), 0);
  WindowMessage message{};
  EXPECT_FALSE(takeWindowMessage(message));
}

}  // namespace
