/*
 * Checks which command lines the window program accepts in development and release builds, the
 * exact error text for one bad option, and which texts parse as a call's arguments.
 */
#include "launcher/args.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(LauncherArgs, WindowProgramCommandLine) {
  struct Case {
    std::vector<const char*> argv;
    bool development_build;
    bool ok;
    bool dev;
  };
  const std::vector<Case> cases = {
      {{"launcher"}, false, true, false},
      {{"launcher", "--dev"}, true, true, true},
      {{"launcher", "--dev"}, false, false, false},  // release builds never load the dev server
      {{"launcher", "--devx"}, true, false, false},
      {{"launcher", ""}, true, false, false},
  };
  for (const auto& c : cases) {
    auto r = ParseShellArguments(static_cast<int>(c.argv.size()), c.argv.data(), c.development_build);
    ASSERT_EQ(r.ok(), c.ok) << c.argv.size();
    if (r.ok()) {
      EXPECT_EQ(r->dev, c.dev);
    }
  }
  // The byte 0xff can't occur in UTF-8, so the message must carry U+FFFD (EF BF BD) in its place.
  const char* bad[] = {"launcher", "--x\xff"};
  EXPECT_EQ(ParseShellArguments(2, bad, true).error(), "unknown option '--x\xef\xbf\xbd'");
}

TEST(LauncherArgs, ArgumentTextParsing) {
  EXPECT_TRUE(ParseArgsText(R"({"path":"/x"})").has_value());
  EXPECT_FALSE(ParseArgsText("{").has_value());
  // Two values in one text are refused, though each would parse alone.
  EXPECT_FALSE(ParseArgsText("{} {}").has_value());
  // "path2" holds a number, so a lookup that matched it for "path" would fail on the type.
  auto args = ParseArgsText(R"({"path":"a","path2":1})");
  ASSERT_TRUE(args);
  EXPECT_EQ(*TextArg(*args, "path", "validate_game_dir"), "a");
}

}  // namespace
}  // namespace launcher
