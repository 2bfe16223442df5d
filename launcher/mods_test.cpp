/*
 * Exercises parsing, lower-casing and scanning through the public functions. Parsing runs over a
 * table of texts, while the scan tests build real folders in a temporary tree and compare the
 * records that come back.
 */
#include "launcher/mods.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/launcher/temp_tree.h"

namespace launcher {
namespace {

using test::launcher::TempDir;
using test::launcher::WriteFile;

TEST(LauncherMods, ManifestParsing) {
  struct Case {
    std::string text;
    bool usable;
    std::optional<std::string> name, version;
  };
  // A case with `usable` false expects no manifest at all. A usable one may still lack fields: a
  // numeric version counts as absent, and a top-level array gives none. The two bracket cases sit
  // on either side of the depth limit.
  const std::vector<Case> cases = {
      {R"({"name":"Neon","version":"2.0"})", true, "Neon", "2.0"},
      {R"({"name":"","version":2})", true, "", std::nullopt},
      {R"({"name":{"nested":"x"},"other":[1,2,{"name":"deep"}]})", true, std::nullopt, std::nullopt},
      {R"(["name","x"])", true, std::nullopt, std::nullopt},
      {R"("just text")", true, std::nullopt, std::nullopt},
      {"\xEF\xBB\xBF{\"name\":\"x\"}", false, {}, {}},
      {R"({"name":"x",})", false, {}, {}},
      {R"({"name":"x"} // note)", false, {}, {}},
      {"{\"name\":\"\xff\"}", false, {}, {}},
      {std::string(129, '[') + std::string(129, ']'), false, {}, {}},
      {std::string(128, '[') + std::string(128, ']'), true, std::nullopt, std::nullopt},
      {"", false, {}, {}},
  };
  for (const auto& c : cases) {
    auto m = ParseModManifest(c.text);
    ASSERT_EQ(m.has_value(), c.usable) << c.text;
    if (!m) continue;
    EXPECT_EQ(m->name, c.name) << c.text;
    EXPECT_EQ(m->version, c.version) << c.text;
  }
}

TEST(LauncherMods, LowerCasingForTheSort) {
  EXPECT_EQ(LowerForSort("ABC xyz"), "abc xyz");
  // Needs the C.UTF-8 locale on the machine; without it LowerForSort would leave the accented
  // capitals as they are.
  EXPECT_EQ(LowerForSort("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");  // ÉTÉ
  EXPECT_EQ(LowerForSort("\xce\x9f\xce\xa3"), "\xce\xbf\xcf\x82");    // ΟΣ: final sigma
  EXPECT_EQ(LowerForSort("\xce\xa3\xce\x9f"), "\xcf\x83\xce\xbf");    // ΣΟ
  // One code point becomes two: a plain i followed by U+0307, the bytes CC 87.
  EXPECT_EQ(LowerForSort("\xc4\xb0"), "i\xcc\x87");                  // İ
}

TEST(LauncherMods, ScanListsFoldersSortedWithTheirRecords) {
  TempDir t;
  fs::path m = t / "mods";
  WriteFile(m / "gamma/mod.json", R"({"name":"gamma","id":"g","author":"Ann","description":"d"})");
  WriteFile(m / "b/mod.json", R"({"name":"Beta","version":2})");
  WriteFile(m / "a/mod.json", R"({"name":"alpha"})");
  WriteFile(m / "empty/mod.json", R"({"name":""})");
  fs::create_directories(m / ".hidden");
  WriteFile(m / "bom/mod.json", "\xEF\xBB\xBF{}");
  fs::create_directories(m / "dirjson/mod.json");
  fs::create_directories(m / "fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that waited
  // here would hang the test.
  ASSERT_EQ(mkfifo((m / "fifo/mod.json").c_str(), 0600), 0);
  // The wrapping adds 9 bytes before the name and 2 after it, so the file is 11 bytes over the
  // limit.
  WriteFile(m / "huge/mod.json", "{\"name\":\"" + std::string(kMaxManifestBytes, 'x') + "\"}");
  WriteFile(m / "mod.json", "{}");  // plain files are never listed
  WriteFile(m / "plain.txt", "x");

  auto mods = ScanModFolders(m);
  std::vector<std::string> names;
  for (auto& mod : mods) names.push_back(mod.name);
  // The order shows the lower-cased keys at work: by raw bytes "Beta" would come before "alpha".
  // The empty name sorts first.
  EXPECT_EQ(names, (std::vector<std::string>{"", ".hidden", "alpha", "Beta", "bom", "dirjson",
                                             "fifo", "gamma", "huge"}));
  auto find = [&](const std::string& name) {
    for (auto& mod : mods) {
      if (mod.name == name) return mod;
    }
    return ModInfo{};
  };
  ModInfo beta = find("Beta");
  // The manifest has no id, so the folder name "b" is used, while the name still comes from the
  // manifest. Its version is a number and falls back to the default.
  EXPECT_EQ(beta.id, "b");
  EXPECT_EQ(beta.version, "0.1.0");
  EXPECT_EQ(beta.author, "Community");
  EXPECT_EQ(beta.description, "");
  EXPECT_EQ(beta.path, (m / "b").string());
  ModInfo gamma = find("gamma");
  EXPECT_EQ(gamma.id, "g");
  EXPECT_EQ(gamma.author, "Ann");
  // Five ways to have no usable manifest: none present, a byte-order mark, a directory, a FIFO,
  // and too many bytes.
  for (const char* plain : {".hidden", "bom", "dirjson", "fifo", "huge"}) {
    ModInfo mod = find(plain);
    EXPECT_EQ(mod.id, plain);
    EXPECT_EQ(mod.version, "\u2014") << plain;
    EXPECT_EQ(mod.author, "Unpacked Folder") << plain;
    EXPECT_EQ(mod.description, "No mod.json manifest detected yet.") << plain;
  }
  EXPECT_TRUE(ScanModFolders(t / "missing").empty());
}

TEST(LauncherMods, EqualNamesKeepTheListingOrder) {
  TempDir t;
  fs::path m = t / "mods";
  for (const char* d : {"one", "two", "three", "four"}) {
    // "two" and "three" get "Same", the others "same", so the four sort keys are equal.
    WriteFile(m / d / "mod.json", std::string(R"({"name":")") + ((d[0] == 't') ? "Same" : "same") + "\"}");
  }
  // Whatever order the listing gives, records with equal lower-cased names keep it.
  auto mods = ScanModFolders(m);
  ASSERT_EQ(mods.size(), 4u);
  std::vector<std::string> listed;
  for (auto& mod : mods) listed.push_back(mod.path);
  std::vector<std::string> listing;
  // Relies on this second listing giving the order the scan saw, as the folder is unchanged in
  // between.
  for (auto& e : fs::directory_iterator(m)) listing.push_back(e.path().string());
  EXPECT_EQ(listed, listing);
}

}  // namespace
}  // namespace launcher
