#include "host/key_bindings.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include "rex/base/log.h"
#include "rex/hid/input_system.h"
#include "testing/hid/scripted_pad_backend.h"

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

// Writing the defaults names no mapping: the run may still answer --help or --version, or
// turn the keyboard off (LogKeyboardMapping below names the mapping a run goes on with).
TEST(ApplyDefaultKeyBindings, WritesAllRowsIntoLayerOneAndLogsNothing) {
  ResetKeyBindingLog();
  rex::log::ScopedCapture capture(rex::log::Level::kTrace);
  RefusingRegistry registry("");
  ASSERT_TRUE(ApplyDefaultKeyBindings(registry));
  // Every row, in the order written.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"hid.mnk_mode", "true"},
      {"hid.keybind_lstick_up", "W, Up"},
      {"hid.keybind_lstick_down", "S, Down"},
      {"hid.keybind_lstick_left", "A, Left"},
      {"hid.keybind_lstick_right", "D, Right"},
      {"hid.keybind_dpad_up", "Shift+Up"},
      {"hid.keybind_dpad_down", "Shift+Down"},
      {"hid.keybind_dpad_left", "Shift+Left"},
      {"hid.keybind_dpad_right", "Shift+Right"},
      {"hid.keybind_x", "J, Z"},
      {"hid.keybind_a", "K, Space"},
      {"hid.keybind_b", "L, X"},
      {"hid.keybind_y", "I, C"},
      {"hid.keybind_left_shoulder", "U"},
      {"hid.keybind_right_shoulder", "O"},
      {"hid.keybind_left_trigger", "Q"},
      {"hid.keybind_right_trigger", "E"},
      {"hid.keybind_start", "Return"},
      {"hid.keybind_back", "Backspace, Tab"},
  };
  ASSERT_EQ(registry.written.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(registry.written[i], rows[i].first) << i;
    EXPECT_EQ(registry.GetLayerText(rex::SettingLayer::kProgram, rows[i].first), rows[i].second) << rows[i].first;
  }
  ASSERT_TRUE(ApplyDefaultKeyBindings(registry));
  EXPECT_TRUE(capture.sink().Messages("hid").empty());
}

// The mapping is named once a process, and only for a run whose keyboard drives player 1's
// pad: not with hid.mnk_mode off, nor with a pad script (which leaves the keyboard off).
TEST(LogKeyboardMapping, NamesTheMappingOnceForARunTheKeyboardDrives) {
  const struct {
    const char* mnk_mode;
    const char* script;
    bool named;
  } cases[] = {{nullptr, nullptr, true}, {"true", "", true}, {"false", nullptr, false}, {"true", "pads.txt", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.mnk_mode ? c.mnk_mode : "-") << " " << (c.script ? c.script : "-"));
    ResetKeyBindingLog();
    rex::SettingsRegistry settings;
    ASSERT_TRUE(ApplyDefaultKeyBindings(settings));
    if (c.mnk_mode) {
      ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "hid.mnk_mode", c.mnk_mode));
    }
    if (c.script) {
      ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "hid.script", c.script));
    }
    rex::log::ScopedCapture capture(rex::log::Level::kTrace);
    LogKeyboardMapping(settings);
    LogKeyboardMapping(settings);
    const auto msgs = capture.sink().Messages("hid");
    if (c.named) {
      ASSERT_EQ(msgs.size(), 1u);
      EXPECT_EQ(msgs[0], "Configured PC keyboard-to-XInput mapping (WASD/Arrows + J/K/L/I or Z/Space/X/C)");
    } else {
      EXPECT_TRUE(msgs.empty()) << msgs[0];
    }
  }
}

TEST(ApplyDefaultKeyBindings, StopsAtTheFirstRefusal) {
  ResetKeyBindingLog();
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
  ResetKeyBindingLog();
  rex::log::ScopedCapture capture(rex::log::Level::kError);
  RefusingRegistry registry("hid.mnk_mode");
  EXPECT_FALSE(ApplyDefaultKeyBindings(registry));
  EXPECT_TRUE(capture.sink().Records().empty());
  EXPECT_EQ(ErrorText(rex::Error{}), "Success");
}

// The defaults as the program installs them, read by the runtime's keyboard mapper: user 0's
// pad from the keyboard alone and merged with a controller, and a bad override of one binding.
using namespace rex::hid;  // the pad's types, buttons and errors
using rex::SettingLayer;
using rex::SettingsRegistry;

TEST(DefaultKeyBindings, BindingsDriveUserZero) {
  InputSystem input(std::make_unique<NullPadBackend>());
  SettingsRegistry settings;
  ASSERT_TRUE(ApplyDefaultKeyBindings(settings));
  input.Configure(settings);
  auto& kb = input.keyboard();
  XInputState st{};
  struct Step {
    std::vector<int32_t> keys;
    uint8_t mods;
    uint16_t buttons;
    int16_t lx, ly;
  } steps[] = {
      {{SDLK_w}, 0, 0, 0, 32767},
      {{SDLK_UP}, 0, 0, 0, 32767},
      {{SDLK_UP}, kModShift, kButtonDpadUp, 0, 0},  // the d-pad, not the stick
      {{SDLK_w}, kModShift, 0, 0, 32767},           // Shift+W still moves the stick
      {{SDLK_j, SDLK_z}, 0, kButtonX, 0, 0},
      {{SDLK_w, SDLK_s, SDLK_d}, 0, 0, 32767, 0},
      {{SDLK_q, SDLK_RETURN, SDLK_TAB}, 0, kButtonStart | kButtonBack, 0, 0},
  };
  uint32_t last_packet = 0;
  XInputGamepad last_pad;
  bool first = true;
  for (const auto& s : steps) {
    kb.ReleaseAll();
    for (int32_t k : s.keys) kb.KeyDown(k);
    kb.SetModifiers(s.mods);
    ASSERT_EQ(XamInputGetState(0, 1, &st), 1167u);  // not the current system
    ASSERT_EQ(input.GetState(0, &st), 0u);
    EXPECT_EQ(st.gamepad.buttons, s.buttons);
    EXPECT_EQ(st.gamepad.thumb_lx, s.lx);
    EXPECT_EQ(st.gamepad.thumb_ly, s.ly);
    // The packet number moves exactly when the state changed (W and Up give one state).
    EXPECT_EQ(st.packet_number != last_packet, first || !(st.gamepad == last_pad));
    last_packet = st.packet_number;
    last_pad = st.gamepad;
    first = false;
  }
  EXPECT_EQ(st.gamepad.left_trigger, 255);
  // Packet numbers move only on a change.
  ASSERT_EQ(input.GetState(0, &st), 0u);
  EXPECT_EQ(st.packet_number, last_packet);
  // Other users have no device; without mnk_mode neither has user 0.
  EXPECT_EQ(input.GetState(1, &st), kErrorDeviceNotConnected);
  input.SetKeyboardEnabled(false);
  EXPECT_EQ(input.GetState(0, &st), kErrorDeviceNotConnected);
  XInputCapabilities caps;
  EXPECT_EQ(input.GetCapabilities(0, &caps), kErrorDeviceNotConnected);
  EXPECT_EQ(input.GetState(7, &st), kErrorDeviceNotConnected);
}

TEST(DefaultKeyBindings, BadBindingIsSkippedWithOneWarning) {
  SettingsRegistry s;
  ASSERT_TRUE(ApplyDefaultKeyBindings(s));
  rex::log::ScopedCapture capture;
  ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "hid.keybind_a", "Shift+"));
  InputSystem input(nullptr);
  input.Configure(s);
  auto warnings = capture.sink().Messages("hid");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("hid.keybind_a"), std::string::npos);
  input.keyboard().KeyDown(SDLK_k);
  XInputState st;
  ASSERT_EQ(input.GetState(0, &st), 0u);
  EXPECT_EQ(st.gamepad.buttons, 0);
}

TEST(DefaultKeyBindings, MergesWithThePadOfUserZero) {
  auto backend = std::make_unique<test::hid::ScriptedPadBackend>();
  auto* fake = backend.get();
  InputSystem input(std::move(backend));
  SettingsRegistry settings;
  ASSERT_TRUE(ApplyDefaultKeyBindings(settings));
  input.Configure(settings);
  XInputGamepad pad;
  pad.buttons = kButtonA;
  pad.thumb_lx = 1000;
  pad.thumb_ly = -5000;
  pad.right_trigger = 40;
  fake->SetPad(0, pad);
  input.keyboard().KeyDown(SDLK_w);
  input.keyboard().KeyDown(SDLK_j);
  XInputState st;
  ASSERT_EQ(input.GetState(0, &st), 0u);
  EXPECT_EQ(st.gamepad.buttons, kButtonA | kButtonX);
  EXPECT_EQ(st.gamepad.thumb_ly, 32767);  // from the keyboard
  EXPECT_EQ(st.gamepad.thumb_lx, 1000);   // from the pad
  EXPECT_EQ(st.gamepad.right_trigger, 40);
  XInputVibration v{100, 200};
  EXPECT_EQ(input.SetState(0, &v), 0u);
  ASSERT_EQ(fake->rumble_calls.size(), 1u);
  EXPECT_EQ(fake->rumble_calls[0].right, 200);
}

}  // namespace
}  // namespace host
