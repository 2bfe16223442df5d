#include "rex/base/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace rex {
namespace {

TEST(SettingsRegistry, HigherLayersWin) {
  SettingsRegistry s;
  ASSERT_TRUE(s.SetText(SettingLayer::kDefaults, "gpu.vsync", "true"));
  EXPECT_TRUE(s.Vsync());
  ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "gpu.vsync", "false"));
  ASSERT_TRUE(s.SetText(SettingLayer::kProgram, "gpu.vsync", "true"));
  EXPECT_FALSE(s.Vsync());  // the command line is above the program's defaults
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

// The nearest known key of an unknown one: the key of least edit distance, among keys of equal
// distance the first in key order (whichever table holds it), whatever the two share at their
// ends and however long the unknown key is.
TEST(SettingsRegistry, NearestKnownKeyIsTheClosestAndTheFirstInKeyOrderAmongEquals) {
  static constexpr SettingInfo kOwn[] = {
      {"zqr.tone_b", SettingKind::kText, "", "a tone"},
      {"zqr.tone_a", SettingKind::kText, "", "another tone"},
      {"zqr.volume", SettingKind::kText, "", "the volume"},
  };
  SettingsRegistry s;
  s.Describe(kOwn);
  const std::string long_key = "zqr.volume" + std::string(300, 'x');
  const struct {
    std::string key;
    std::string_view nearest;
  } cases[] = {
      {"gpu.devic", "gpu.device"},             // one letter short
      {"xgpu.vsync", "gpu.vsync"},             // one letter more in front
      {"log.lveel", "log.level"},              // two letters swapped
      {"zqr.tone_c", "zqr.tone_a"},            // one from both tones: the first in key order
      {"ZQR.VOLUME", "app.root"},              // nothing in common but the dot: the first of the nearest
      {long_key, "zqr.volume"},                // all but the tail in common
      {"hid.keybind_lstick_dn", "hid.keybind_lstick_down"},  // two from _up and _down
  };
  for (const auto& c : cases) EXPECT_EQ(s.NearestKnownKey(c.key), c.nearest) << c.key.substr(0, 40);
}

TEST(SettingsRegistry, TheSystemServicesKeysHaveTheirTypes) {
  SettingsRegistry s;
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "xam.live", "maybe"));
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "xam.auto_dialogs", "2"));
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "xam.game_region", "0x101"));
  EXPECT_FALSE(s.SetText(SettingLayer::kCommandLine, "xam.language", "en"));
  EXPECT_TRUE(s.SetText(SettingLayer::kCommandLine, "xam.live", ""));  // a bare --xam.live
  EXPECT_TRUE(s.GetBool("xam.live", false));
  EXPECT_TRUE(s.SetText(SettingLayer::kCommandLine, "xam.game_region", "257"));
}

// Sets an environment variable for the scope (unset when null), then puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsRegistry, TheUserRootDefaultsToTheDataHome) {
  SettingsRegistry s;
  {
    ScopedEnv data("XDG_DATA_HOME", "/tmp/data-home");
    EXPECT_EQ(s.UserRoot(), "/tmp/data-home/com.zqrvexo.launcher/user");  // where the launcher points
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv home("HOME", "/home/player");
    EXPECT_EQ(s.UserRoot(), "/home/player/.local/share/com.zqrvexo.launcher/user");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(s.UserRoot(), "");
  }
  // The launcher passes its own; an empty value means no folder at all.
  ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "app.user_root", "/srv/launcher/user"));
  EXPECT_EQ(s.UserRoot(), "/srv/launcher/user");
  ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "app.user_root", ""));
  EXPECT_EQ(s.UserRoot(), "");
}

// A relative user folder is the folder of that name in the working folder of the start: it is
// made absolute once, as it is set, and a later change of the working folder moves nothing.
TEST(SettingsRegistry, ARelativeUserRootIsTakenFromTheWorkingFolderWhenItIsSet) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  const fs::path here = fs::temp_directory_path() / ("zqr_settings_cwd_" + std::to_string(::getpid()));
  fs::create_directories(here / "other");
  fs::current_path(here);
  SettingsRegistry s;
  const struct {
    const char* given;
    std::string taken;
  } cases[] = {
      {"mysaves", here.string() + "/mysaves"},
      {"relative/dir/", here.string() + "/relative/dir"},
      {"./a", here.string() + "/./a"},
      {".", here.string()},
      {"/srv/user", "/srv/user"},
      {"", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "app.user_root", c.given)) << c.given;
    EXPECT_EQ(s.UserRoot(), c.taken) << c.given;
  }
  ASSERT_TRUE(s.SetText(SettingLayer::kCommandLine, "app.user_root", "mysaves"));
  fs::current_path(here / "other");
  EXPECT_EQ(s.UserRoot(), here.string() + "/mysaves");
  fs::current_path(before);
  fs::remove_all(here);
}

}  // namespace
}  // namespace rex
