#include "rex/base/settings.h"

#include <gtest/gtest.h>

namespace rex {
namespace {

TEST(SettingsRegistry, HigherLayersWin) {
  SettingsRegistry s;
  ASSERT_TRUE(s.SetText(SettingLayer::kDefaults, "gpu.vsync", "true"));
  EXPECT_TRUE(s.Vsync());
  ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "gpu.vsync", "false"));
  ASSERT_TRUE(s.SetText(SettingLayer::kProgram, "gpu.vsync", "true"));
  EXPECT_FALSE(s.Vsync());  // the command line is above the program's defaults
  s.Clear(SettingLayer::kCommandLine);
  EXPECT_TRUE(s.Vsync());
  EXPECT_EQ(s.GetLayerText(SettingLayer::kProgram, "gpu.vsync"), "true");
  EXPECT_FALSE(s.GetLayerText(SettingLayer::kOverride, "gpu.vsync").has_value());
}

TEST(SettingsRegistry, ChecksKnownKeysAndKeepsUnknownOnes) {
  SettingsRegistry s;
  auto bad = s.SetText(SettingLayer::kCommandLine, "gpu.vsync", "maybe");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::kInvalidArgument);
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "log.level", "loud"));
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "ui.video_mode_width", "1920px"));
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "net.port_base", "47000x"));
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "net.request_delay_frames", ""));
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "", "x"));
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "bad key", "x"));
  EXPECT_FALSE(s.SetText(static_cast<SettingLayer>(9), "a.b", "x"));

  ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "zqr.something_new", "anything"));
  EXPECT_EQ(s.GetString("zqr.something_new"), "anything");
  ASSERT_TRUE(s.SetText(SettingLayer::kProgram, "hid.keybind_a", "K, Space"));
  EXPECT_EQ(s.GetString("hid.keybind_a"), "K, Space");
  ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "title.game_root", "/games/q"));
  EXPECT_EQ(s.GameRoot(), "/games/q");
  ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "ui.video_mode_width", "1920"));
  EXPECT_EQ(s.GetInt("ui.video_mode_width", 0), 1920);
  EXPECT_EQ(s.GetInt("ui.video_mode_height", 7), 7);
}

}  // namespace
}  // namespace rex
