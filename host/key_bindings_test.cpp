#include "host/key_bindings.h"

#include <gtest/gtest.h>

#include "rex/base/log.h"

namespace host {
namespace {

class RefusingRegistry final : public rex::SettingsRegistry {
 public:
  explicit RefusingRegistry(std::string refused) : refused_(std::move(refused)) {}
  rex::Result<void> SetText(rex::SettingLayer layer, std::string_view key, std::string_view value) override {
    written.emplace_back(key);
    if (key == refused_) return rex::MakeError(rex::ErrorKind::kInvalidArgument, "refused", 7);
    return rex::SettingsRegistry::SetText(layer, key, value);
  }
  std::vector<std::string> written;

 private:
  std::string refused_;
};

TEST(ApplyDefaultKeyBindings, WritesAllRowsIntoLayerOneAndLogsOnce) {
  ResetKeyBindingLogForTesting();
  rex::log::ScopedCapture capture(rex::log::Level::kTrace);
  RefusingRegistry registry("");
  ASSERT_TRUE(ApplyDefaultKeyBindings(registry));
  ASSERT_EQ(registry.written.size(), 19u);
  EXPECT_EQ(registry.written.front(), "hid.mnk_mode");
  EXPECT_EQ(registry.written.back(), "hid.keybind_back");
  EXPECT_EQ(registry.GetLayerText(rex::SettingLayer::kProgram, "hid.keybind_a"), "K, Space");
  EXPECT_EQ(registry.GetLayerText(rex::SettingLayer::kProgram, "hid.keybind_dpad_up"), "Shift+Up");
  ASSERT_TRUE(ApplyDefaultKeyBindings(registry));
  auto msgs = capture.sink().Messages("hid");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], "Configured PC keyboard-to-XInput mapping (WASD/Arrows + J/K/L/I or Z/Space/X/C)");
}

TEST(ApplyDefaultKeyBindings, StopsAtTheFirstRefusal) {
  ResetKeyBindingLogForTesting();
  rex::log::ScopedCapture capture(rex::log::Level::kTrace);
  RefusingRegistry registry("hid.keybind_a");
  auto r = ApplyDefaultKeyBindings(registry);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "refused");
  EXPECT_EQ(registry.written.size(), 11u);  // rows 1 to 11, the last one refused
  auto msgs = capture.sink().Messages("hid");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], "Failed to apply PC input default hid.keybind_a='K, Space': refused (code 7)");
}

TEST(ApplyDefaultKeyBindings, SilentWhenWarningsAreOff) {
  ResetKeyBindingLogForTesting();
  rex::log::ScopedCapture capture(rex::log::Level::kError);
  RefusingRegistry registry("hid.mnk_mode");
  EXPECT_FALSE(ApplyDefaultKeyBindings(registry));
  EXPECT_TRUE(capture.sink().Records().empty());
  EXPECT_EQ(ErrorText(rex::Error{}), "Success");
}

}  // namespace
}  // namespace host
