/*
 * Checks the rewrite of the command line, the reading of recorded options under ZQR_ variables,
 * the warnings both produce, and the plain parsers. Most tests are tables: a ScopedEnvironment
 * sets up a row's variables, the code runs, and the resulting list, options or captured log lines
 * are compared. The recorded options and the memory of variable values already warned about belong
 * to the process and outlive a test, so tests record the options they rely on and use fresh
 * refused values where they count warnings.
 */
#include "host/launch_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "rex/base/log.h"

namespace host {
namespace {

// These are the six variables launch_options.cpp reads. One left out would not be cleared, and a
// value from the shell or an earlier row could then change a result.
const char* kVariables[] = {"ZQR_GUEST_WIDTH", "ZQR_GUEST_HEIGHT", "ZQR_FORCE_1X_MSAA",
                            "ZQR_SKIP_INTRO_LOGOS", "ZQR_SCREEN_MODE", "ZQR_WINDOW_FULLSCREEN"};

// Sets the given variables and clears the other ZQR_ ones for its lifetime.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::map<std::string, std::string> vars) {
    for (const char* v : kVariables) unsetenv(v);
    for (const auto& [k, v] : vars) setenv(k.c_str(), v.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // Unsets rather than restores: values that existed before the constructor ran are gone
    // afterwards.
    for (const char* v : kVariables) unsetenv(v);
  }
};

// Has to match kDefaults in launch_options.cpp in text and order, because the rewrite appends them
// in that order and the test compares whole lists.
const std::vector<std::string> kAllDefaults = {
    "--gpu.vsync=true",
    "--gpu.vulkan.log_debug_messages=false",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// skip is an index into kAllDefaults and must be below its size; 0 leaves out the vsync entry, for
// rows where the user sets gpu.vsync.
std::vector<std::string> DefaultsWithout(size_t skip) {
  std::vector<std::string> d = kAllDefaults;
  d.erase(d.begin() + static_cast<long>(skip));
  return d;
}

struct RewriteCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::vector<std::string> expected;  // the rewritten list
  LaunchOptions options;              // the recorded options
};

TEST(RewriteCommandLine, Table) {
  const LaunchOptions base{};
  // Copies the default options and lets f change the copy, so a row states only what differs from
  // the defaults.
  auto with = [&](auto f) {
    LaunchOptions o = base;
    f(o);
    return o;
  };
  // In the row "fullscreen variable 0" six arguments shrink to --keep: the attached forms go,
  // "yes" goes with its option, and the bare --ui.fullscreen_exclusive takes no value because the
  // next argument begins with "--". The forced pair follows, then the defaults. In "skip with
  // separate no" only one word is consumed: "no" is the value and "x" stays.
  const RewriteCase cases[] = {
      {"no arguments", {}, {}, kAllDefaults, base},
      {"user vsync passes, its default is not added", {"--gpu.vsync=false"}, {},
       Concat({"--gpu.vsync=false"}, DefaultsWithout(0)), base},
      {"skip and vsync", {"--zqr.skip_intro_logos", "--gpu.vsync=false"}, {},
       Concat({"--gpu.vsync=false"}, DefaultsWithout(0)), with([](auto& o) { o.skip_intro_logos = true; })},
      {"skip last", {"--a=1", "--zqr.skip_intro_logos"}, {}, Concat({"--a=1"}, kAllDefaults),
       with([](auto& o) { o.skip_intro_logos = true; })},
      {"skip with separate no", {"--zqr.skip_intro_logos", "no", "x"}, {}, Concat({"x"}, kAllDefaults), base},
      {"skip then an option", {"--zqr.skip_intro_logos", "--b"}, {}, Concat({"--b"}, kAllDefaults),
       with([](auto& o) { o.skip_intro_logos = true; })},
      {"skip= unknown word gives true", {"--zqr.skip_intro_logos=maybe"}, {}, kAllDefaults,
       with([](auto& o) { o.skip_intro_logos = true; })},
      {"skip=off", {"--zqr.skip_intro_logos=off"}, {}, kAllDefaults, base},
      {"msaa= unknown word gives false", {"--gpu.vulkan.force_1x_msaa=maybe"}, {}, kAllDefaults, base},
      {"msaa= nothing gives false", {"--gpu.vulkan.force_1x_msaa="}, {}, kAllDefaults, base},
      {"bare msaa gives true", {"--gpu.vulkan.force_1x_msaa"}, {}, kAllDefaults,
       with([](auto& o) { o.force_1x_msaa = true; })},
      {"msaa with separate yes", {"--gpu.vulkan.force_1x_msaa", "yes"}, {}, kAllDefaults,
       with([](auto& o) { o.force_1x_msaa = true; })},
      {"screen mode is case-sensitive", {"--zqr.screen_mode=Wide16_9"}, {}, kAllDefaults, base},
      {"screen mode separate value", {"--zqr.screen_mode", "fullscreen"}, {}, kAllDefaults,
       with([](auto& o) { o.screen_mode = ScreenMode::kFullscreen; })},
      {"screen mode missing value", {"--zqr.screen_mode=wide16_9", "--zqr.screen_mode"}, {}, kAllDefaults, base},
      {"later occurrence wins", {"--zqr.screen_mode=fullscreen", "--zqr.screen_mode=wide16_9"}, {}, kAllDefaults,
       with([](auto& o) { o.screen_mode = ScreenMode::kWide16_9; })},
      {"frame skip with separate value", {"--gpu.vulkan.frame_skip", "2", "k"}, {}, Concat({"k"}, kAllDefaults), base},
      {"offscreen scale attached", {"--gpu.vulkan.offscreen_rt_scale=0.5", "3"}, {}, Concat({"3"}, kAllDefaults), base},
      {"unknown zqr option passes", {"--zqr.unknown=1"}, {}, Concat({"--zqr.unknown=1"}, kAllDefaults), base},
      {"fullscreen variable 0",
       {"--ui.fullscreen=true", "--ui.fullscreen", "yes", "--ui.fullscreen_exclusive", "--ui.fullscreen_exclusive=1",
        "--keep"},
       {{"ZQR_WINDOW_FULLSCREEN", "0"}},
       Concat({"--keep", "--ui.fullscreen=false", "--ui.fullscreen_exclusive=false"}, kAllDefaults), base},
      {"fullscreen variable unknown word", {}, {{"ZQR_WINDOW_FULLSCREEN", "sure"}},
       Concat({"--ui.fullscreen=true", "--ui.fullscreen_exclusive=false"}, kAllDefaults), base},
      {"fullscreen variable empty", {"--ui.fullscreen=true"}, {{"ZQR_WINDOW_FULLSCREEN", ""}},
       Concat({"--ui.fullscreen=true"}, kAllDefaults), base},
      {"video mode width recorded", {"--ui.video_mode_width=1920", "--ui.video_mode_height", "1080"}, {},
       Concat({"--ui.video_mode_width=1920", "--ui.video_mode_height", "1080"}, kAllDefaults),
       with([](auto& o) { o.guest_width = 1920; o.guest_height = 1080; })},
      {"video mode width with unit", {"--ui.video_mode_width=1920px"}, {},
       Concat({"--ui.video_mode_width=1920px"}, kAllDefaults), base},
  };
  for (const auto& c : cases) {
    // Must be alive before the rewrite, which reads ZQR_WINDOW_FULLSCREEN, and until after the
    // read below, so that no outside ZQR_ value overrides the recorded options.
    ScopedEnvironment env(c.env);
    rex::CLIArgList out = RewriteCommandLine(rex::CLIArgList::Parse(c.args));
    std::vector<std::string> got(out.GetAll().begin(), out.GetAll().end());
    EXPECT_EQ(got, c.expected) << c.name;
    // The rows set no variable other than ZQR_WINDOW_FULLSCREEN, which this call does not look at,
    // so the result is what the rewrite recorded.
    LaunchOptions o = ReadLaunchOptions();
    EXPECT_EQ(o.guest_width, c.options.guest_width) << c.name;
    EXPECT_EQ(o.guest_height, c.options.guest_height) << c.name;
    EXPECT_EQ(o.force_1x_msaa, c.options.force_1x_msaa) << c.name;
    EXPECT_EQ(o.skip_intro_logos, c.options.skip_intro_logos) << c.name;
    EXPECT_EQ(o.screen_mode, c.options.screen_mode) << c.name;
  }
}

TEST(ReadLaunchOptions, VariablesOverrideOnEveryRead) {
  {
    ScopedEnvironment env({});
    // The values outlive this block because launch_options.cpp holds them in atomics; width and
    // height differ so that swapping them would show.
    StoreLaunchOptions(LaunchOptions{800, 600, false, false, ScreenMode::kOriginal});
  }
  // 4294967295 is the largest accepted width and 4294967296 the first refused. A trailing space, a
  // minus sign and upper-case words are refused too, which leaves the recorded 800, false or
  // original.
  struct Case {
    std::map<std::string, std::string> env;
    uint32_t width;
    bool msaa;
    ScreenMode mode;
  } cases[] = {
      {{}, 800, false, ScreenMode::kOriginal},
      {{{"ZQR_GUEST_WIDTH", "1280"}}, 1280, false, ScreenMode::kOriginal},
      {{{"ZQR_GUEST_WIDTH", "1280 "}}, 800, false, ScreenMode::kOriginal},
      {{{"ZQR_GUEST_WIDTH", "-1"}}, 800, false, ScreenMode::kOriginal},
      {{{"ZQR_GUEST_WIDTH", "4294967296"}}, 800, false, ScreenMode::kOriginal},
      {{{"ZQR_GUEST_WIDTH", "4294967295"}}, 4294967295u, false, ScreenMode::kOriginal},
      {{{"ZQR_FORCE_1X_MSAA", "on"}, {"ZQR_SCREEN_MODE", "wide16_9"}}, 800, true, ScreenMode::kWide16_9},
      {{{"ZQR_FORCE_1X_MSAA", "TRUE"}, {"ZQR_SCREEN_MODE", "WIDE"}}, 800, false, ScreenMode::kOriginal},
  };
  for (const auto& c : cases) {
    ScopedEnvironment env(c.env);
    // Nothing is stored between rows, so the 800 expected after the first 1280 row shows that an
    // override is not written back.
    LaunchOptions o = ReadLaunchOptions();
    EXPECT_EQ(o.guest_width, c.width);
    EXPECT_EQ(o.guest_height, 600u);
    EXPECT_EQ(o.force_1x_msaa, c.msaa);
    EXPECT_EQ(o.screen_mode, c.mode);
  }
}

// A refused value is named once in a warning, however often the options are read; a value
// that parses, or a variable that is not set, says nothing.
TEST(ReadLaunchOptions, ARefusedValueIsNamedOnceInAWarning) {
  {
    ScopedEnvironment env({});
    StoreLaunchOptions(LaunchOptions{800, 600, false, false, ScreenMode::kOriginal});
  }
  // A variable's refused value is reported once per process, so a pair that expects a warning here
  // must not have been refused earlier in the run. The width "1280 " of the test above, for
  // example, would give no line.
  struct Case {
    std::map<std::string, std::string> env;
    // The order is that of the ApplyVariable calls in ReadLaunchOptions: height before screen
    // mode, 1x MSAA before intro logos.
    std::vector<std::string> warned;  // text each warning must hold, in order
  } cases[] = {
      {{{"ZQR_GUEST_WIDTH", "abc"}}, {"ZQR_GUEST_WIDTH has the value \"abc\""}},
      {{{"ZQR_GUEST_HEIGHT", "720 "}, {"ZQR_SCREEN_MODE", "Wide"}},
       {"ZQR_GUEST_HEIGHT has the value \"720 \"", "ZQR_SCREEN_MODE has the value \"Wide\""}},
      {{{"ZQR_FORCE_1X_MSAA", "maybe"}, {"ZQR_SKIP_INTRO_LOGOS", "TRUE"}},
       {"ZQR_FORCE_1X_MSAA has the value \"maybe\"", "ZQR_SKIP_INTRO_LOGOS has the value \"TRUE\""}},
      {{{"ZQR_GUEST_WIDTH", "1280"}, {"ZQR_SCREEN_MODE", "wide16_9"}}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    rex::log::ScopedCapture capture(rex::log::Level::kTrace);
    ScopedEnvironment env(c.env);
    LaunchOptions o = ReadLaunchOptions();
    ReadLaunchOptions();
    ReadLaunchOptions();
    std::vector<std::string> warnings = capture.sink().Messages("core");
    // Stops the test on a mismatch, since the loop below uses each warning's position as an index
    // into c.warned.
    ASSERT_EQ(warnings.size(), c.warned.size());
    for (size_t i = 0; i < warnings.size(); ++i) EXPECT_NE(warnings[i].find(c.warned[i]), std::string::npos) << warnings[i];
    EXPECT_EQ(capture.sink().Count("core", rex::log::Level::kWarning), c.warned.size());
    if (c.env.contains("ZQR_GUEST_HEIGHT")) {
      EXPECT_EQ(o.guest_height, 600u);  // a refused value changes nothing
    }
  }
  // The window-mode variable is read once, at the rewrite.
  rex::log::ScopedCapture capture(rex::log::Level::kTrace);
  ScopedEnvironment env(std::map<std::string, std::string>{{"ZQR_WINDOW_FULLSCREEN", "sometimes"}});
  // An empty argument list gives nothing else to warn about, so the single line has to come from
  // the variable. Its word differs from the "sure" refused in the table test, which could be
  // silent by now.
  rex::CLIArgList out = RewriteCommandLine(rex::CLIArgList::Parse(std::vector<std::string>{}));
  EXPECT_EQ(out.Get("ui.fullscreen"), std::optional<std::string_view>("true"));
  ASSERT_EQ(capture.sink().Messages("core").size(), 1u);
  EXPECT_NE(capture.sink().Messages("core")[0].find("ZQR_WINDOW_FULLSCREEN has the value \"sometimes\""), std::string::npos);
}

// A launch option whose value its parser refuses takes the option's default, named in one
// warning line; accepted values and a bare switch warn of nothing.
TEST(RewriteCommandLine, AValueThatFallsBackIsNamedInAWarning) {
  struct Case {
    std::vector<std::string> args;
    const char* warned;  // the warning, or null for none
  } cases[] = {
      {{"--zqr.screen_mode=sideways"},
       "--zqr.screen_mode has the value \"sideways\", which is not one of original, wide16_9, fullscreen; using original"},
      {{"--zqr.screen_mode", "Wide16_9"}, "--zqr.screen_mode has the value \"Wide16_9\""},
      {{"--zqr.skip_intro_logos=maybe"}, "--zqr.skip_intro_logos has the value \"maybe\", which is not one of true, 1, yes, "
                                          "on, false, 0, no, off; using true"},
      {{"--gpu.vulkan.force_1x_msaa=perhaps"}, "--gpu.vulkan.force_1x_msaa has the value \"perhaps\""},
      {{"--ui.video_mode_width=-1920"},
       "--ui.video_mode_width has the value \"-1920\", which is not a decimal number of at most 4294967295; using 0"},
      {{"--zqr.screen_mode=wide16_9", "--zqr.skip_intro_logos", "--gpu.vulkan.force_1x_msaa", "--ui.video_mode_width=1280"},
       nullptr},
  };
  for (const auto& c : cases) {
    // Rows have no name, so the first argument identifies a failure; a row therefore needs at
    // least one argument.
    SCOPED_TRACE(c.args[0]);
    ScopedEnvironment env({});
    rex::log::ScopedCapture capture(rex::log::Level::kTrace);
    // Option warnings are not remembered between calls, so "maybe" gives a line here even after
    // the table test has refused it as well.
    RewriteCommandLine(rex::CLIArgList::Parse(c.args));
    const std::vector<std::string> lines = capture.sink().Messages("core");
    ASSERT_EQ(lines.size(), c.warned ? 1u : 0u);
    EXPECT_EQ(capture.sink().Count("core", rex::log::Level::kWarning), lines.size());
    if (c.warned) {
      // rfind from position 0 matches only at the start, so a row may give just the message's
      // beginning: "using 0" accepts "using 0 (the title's own size)".
      EXPECT_EQ(lines[0].rfind(c.warned, 0), 0u) << lines[0];
    }
  }
}

TEST(LaunchOptionParsers, Table) {
  // The fallback is the opposite of the expected result, so returning it by mistake would fail.
  EXPECT_TRUE(ParseBoolWord("yes", false));
  EXPECT_FALSE(ParseBoolWord("0", true));
  EXPECT_TRUE(ParseBoolWord("", true));
  EXPECT_FALSE(ParseBoolWord("True", false));
  // An accepted 0 must not be confused with a refusal, which would give 7.
  EXPECT_EQ(ParseUnsignedDecimal("0", 7), 0u);
  EXPECT_EQ(ParseUnsignedDecimal("+1", 7), 7u);
  EXPECT_EQ(ParseUnsignedDecimal("0x10", 7), 7u);
  // Too large even for 64 bits; the parser refuses it at the tenth digit, before its sum could
  // wrap.
  EXPECT_EQ(ParseUnsignedDecimal("99999999999999999999", 7), 7u);
  EXPECT_EQ(ParseScreenMode("fullscreen", ScreenMode::kOriginal), ScreenMode::kFullscreen);
  EXPECT_EQ(ParseScreenMode("", ScreenMode::kWide16_9), ScreenMode::kWide16_9);
}

}  // namespace
}  // namespace host
