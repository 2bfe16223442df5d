/*
 * Exercises the parser with tables of argument lists. The first table looks one key up per list,
 * the middle test compares the raw list with the pairs drawn from it, and the last table covers
 * the words left over. Together they fix which word counts as a value.
 */
#include "rex/base/cli.h"

#include <gtest/gtest.h>

namespace rex {
namespace {

TEST(CLIArgList, FormsOfAnOption) {
  struct Case {
    std::vector<std::string> args;
    const char* key;
    bool has;
    const char* value;  // nullptr: no value
  } cases[] = {
      {{"--gpu.vsync=false"}, "gpu.vsync", true, "false"},
      {{"--gpu.vsync", "false"}, "gpu.vsync", true, "false"},
      {{"--gpu.vsync"}, "gpu.vsync", true, ""},
      {{"--gpu.vsync", "--ui.fullscreen"}, "gpu.vsync", true, ""},
      {{"--gpu.vsync", "--ui.fullscreen"}, "ui.fullscreen", true, ""},
      {{"--gpu.vsync="}, "gpu.vsync", true, ""},
      {{"--a=1", "--a=2"}, "a", true, "2"},
      {{"--gpu.vsyncx=1"}, "gpu.vsync", false, nullptr},
      {{"gpu.vsync=1"}, "gpu.vsync", false, nullptr},
      {{"--k", "v", "--k2=w"}, "k2", true, "w"},
      {{"--k", "--v"}, "v", true, ""},
      {{"--x", "gpu.vsync"}, "gpu.vsync", false, nullptr},  // a value, not an option
      {{}, "a", false, nullptr},
  };
  for (const auto& c : cases) {
    // Get returns a view into the list, so the list is kept in a variable until the comparisons
    // are done.
    auto list = CLIArgList::Parse(c.args);
    EXPECT_EQ(list.Has(c.key), c.has) << c.key;
    auto v = list.Get(c.key);
    // The table separates "" (the key is there, without a text) from nullptr (the key is absent).
    if (c.value) {
      ASSERT_TRUE(v.has_value()) << c.key;
      EXPECT_EQ(*v, c.value);
    } else {
      EXPECT_FALSE(v.has_value()) << c.key;
    }
  }
}

TEST(CLIArgList, KeepsArgumentsInOrder) {
  std::vector<std::string> args = {"--a=1", "x", "--b", "2"};
  auto list = CLIArgList::Parse(args);
  ASSERT_EQ(list.GetAll().size(), 4u);
  EXPECT_EQ(list.GetAll()[1], "x");
  auto opts = list.Options();
  // "x" follows an option that already has its value through "=", so it stays in GetAll but forms
  // no pair.
  ASSERT_EQ(opts.size(), 2u);
  EXPECT_EQ(opts[1].first, "b");
  EXPECT_EQ(opts[1].second, "2");
}

// What no option takes: "--" alone, single-dash words and words that follow an option given
// with "=" or another bare word.
TEST(CLIArgList, IgnoredArgumentsAreThoseNoOptionTakes) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> ignored;
  } cases[] = {
      {{"--a=1", "--b", "2", "--c"}, {}},
      {{"--", "-x", "word"}, {"--", "-x", "word"}},
      {{"--a=1", "word", "--b", "-x", "more"}, {"word", "more"}},
      {{"--b", "--", "x"}, {"--", "x"}},
      {{}, {}},
  };
  // "-x" after "--b" is taken as its value, since only a "--" prefix prevents that; "--" after
  // "--b" is not, so both it and the word behind it are left over.
  for (const Case& c : cases) EXPECT_EQ(CLIArgList::Parse(c.args).Ignored(), c.ignored);
}

}  // namespace
}  // namespace rex
