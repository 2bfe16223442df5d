/*
 * Checks log filtering, formatting and level parsing; the tests that write messages read them back
 * through a ScopedCapture, which also restores the global threshold when each test ends.
 */
#include "rex/base/log.h"

#include <gtest/gtest.h>

namespace rex::log {
namespace {

constexpr LogCategory kTest{"test", "Tests"};

TEST(Log, CaptureHonoursTheThreshold) {
  ScopedCapture capture(Level::kInfo);
  Debug(kTest, "hidden {}", 1);
  Info(kTest, "shown {} {}", 2, "x");
  Warning(kTest, "warned");
  Write(kHid, Level::kWarning, "Failed to apply PC input default {}='{}': {}", "hid.keybind_a", "K, Space", "no");
  // Messages filters by category, so the hid warning is not counted: the debug line is dropped and
  // two "test" records are left.
  auto msgs = capture.sink().Messages("test");
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], "shown 2 x");
  EXPECT_EQ(capture.sink().Count("test", Level::kWarning), 1u);
  EXPECT_EQ(capture.sink().Messages("hid")[0], "Failed to apply PC input default hid.keybind_a='K, Space': no");
  EXPECT_FALSE(kTest.IsEnabled(Level::kDebug));
  EXPECT_TRUE(kTest.IsEnabled(Level::kInfo));
}

TEST(Log, LevelsParse) {
  struct Case {
    const char* text;
    bool ok;
    Level level;
  } cases[] = {{"trace", true, Level::kTrace}, {"info", true, Level::kInfo},   {"warning", true, Level::kWarning},
               {"4", true, Level::kWarning},   {"off", true, Level::kOff},     {"loud", false, Level::kInfo},
               {"8", false, Level::kInfo},     {"", false, Level::kInfo}};
  for (const auto& c : cases) {
    Level l = Level::kInfo;
    EXPECT_EQ(ParseLevel(c.text, &l), c.ok) << c.text;
    // A refused text has no level to compare; the table's kInfo is a filler there.
    if (c.ok) {
      EXPECT_EQ(l, c.level) << c.text;
    }
  }
}

TEST(Log, OffSilencesEverything) {
  ScopedCapture capture(Level::kOff);
  // kError is 5, below the threshold of 7.
  Error(kTest, "nothing");
  EXPECT_TRUE(capture.sink().Records().empty());
}

}  // namespace
}  // namespace rex::log
