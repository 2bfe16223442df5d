#include "platform/xam/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/xam/local_services.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"

namespace platform::xam {
namespace {

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/zqr_xam_test.XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(ProfileFile, TheIdentityRecordRoundTrips) {
  const Identity id{0x0009123456789ABCull, "Player0042"};
  const std::vector<uint8_t> file = EncodeIdentityFile(id);
  ASSERT_EQ(file.size(), 16u + 9u + 10u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ZQPF");
  EXPECT_EQ(rex::LoadLe32(file.data() + 8), 19u);
  auto back = ParseIdentityFile(file);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->xuid, id.xuid);
  EXPECT_EQ(back->name, id.name);
  // Another kind of record is not an identity.
  const std::vector<uint8_t> other = EncodeProfileRecord(2, std::vector<uint8_t>(file.begin() + 16, file.end()));
  EXPECT_FALSE(ParseIdentityFile(other));
}

TEST(ProfileFile, EveryDamageIsRefused) {
  const std::vector<uint8_t> good = EncodeIdentityFile(Identity{0x0009000000000005ull, "Abc"});
  auto with_payload = [](std::vector<uint8_t> payload) { return EncodeProfileRecord(kProfileKindIdentity, payload); };
  std::vector<uint8_t> long_name(9 + 16, 'a');
  rex::StoreLe64(long_name.data(), 5);
  long_name[8] = 16;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
      {"payload cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"a byte more", [&] { auto b = good; b.push_back(0); return b; }()},
      {"magic", [&] { auto b = good; b[0] = 'X'; return b; }()},
      {"version", [&] { auto b = good; b[4] = 2; return b; }()},
      {"length", [&] { auto b = good; b[8] += 1; return b; }()},
      {"crc", [&] { auto b = good; b.back() ^= 1; return b; }()},
      {"fixed part cut", with_payload({1, 2, 3, 4, 5, 6, 7, 8})},
      {"name length 0", with_payload({5, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"name length 16", with_payload(long_name)},
      {"name length past the payload", with_payload({5, 0, 0, 0, 0, 0, 0, 0, 4, 'a', 'b'})},
      {"a control character", with_payload({5, 0, 0, 0, 0, 0, 0, 0, 2, 'a', '\n'})},
      {"XUID 0", with_payload({0, 0, 0, 0, 0, 0, 0, 0, 1, 'a'})},
      {"larger than a profile file", std::vector<uint8_t>(kProfileFileMaxSize + 1, 0)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseIdentityFile(c.bytes)) << c.what;
  EXPECT_TRUE(ParseIdentityFile(good));
}

TEST(ProfileFile, TheDefaultRootKeepsTheIdentityAcrossTwoRuns) {
  TempFolder temp;
  ScopedEnv data("XDG_DATA_HOME", temp.path() + "/share");
  rex::log::ScopedCapture capture;
  rex::SettingsRegistry settings;  // no app.user_root: the default under the data home
  Identity first;
  {
    auto run = MakeLocalServices(&settings);
    first = Identity{run->users().Xuid(0), run->users().Name(0)};
  }
  const std::string root = temp.path() + "/share/com.zqrvexo.launcher/user";  // the launcher's user folder
  EXPECT_EQ(ModeOf(root), 0700u);
  EXPECT_EQ(ModeOf(root + "/profile"), 0700u);
  EXPECT_EQ(ModeOf(root + "/profile/identity"), 0600u);
  // A new player is named as --help gives the default name; the XUID tells two of them apart.
  const auto known = rex::RuntimeSettings();
  const auto name_setting =
      std::find_if(known.begin(), known.end(), [](const rex::SettingInfo& s) { return s.key == "xam.user_name"; });
  ASSERT_NE(name_setting, known.end());
  EXPECT_EQ(first.name, name_setting->fallback);
  EXPECT_EQ(first.xuid >> 48, 0x0009u);
  auto second = MakeLocalServices(&settings);
  EXPECT_EQ(second->users().Xuid(0), first.xuid);
  EXPECT_EQ(second->users().Name(0), first.name);
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 0u);
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kError), 0u);
  // The settings still name another player without touching the file.
  ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "xam.user_name", "Guest"));
  auto guest = MakeLocalServices(&settings);
  EXPECT_EQ(guest->users().Name(0), "Guest");
  EXPECT_EQ(ParseIdentityFile(ReadAll(root + "/profile/identity"))->name, first.name);
}

// A profile folder of saved games under content/, with the record of its player when given.
void PlantProfileFolder(const std::string& root, const Identity& player, bool record = true) {
  const std::string folder = fmt::format("{}/content/{:016X}", root, player.xuid);
  ASSERT_TRUE(MakePrivateFolders(folder + "/00000001/ZQRSAVEDATA"));
  if (record) WriteAll(folder + "/" + kContentPlayerFile, EncodeIdentityFile(player));
}

// Whatever damage the identity meets, the damaged file (or what stands in its place) is kept
// aside as ".bad", and the identity made then keeps the XUID of the player's saves when the
// user folder holds any; the next run reads it without a word.
TEST(ProfileFile, ADamagedIdentityIsKeptAsideAndTheSavesXuidKept) {
  const Identity old{0x0009000000000077ull, "OldPlayer"};
  const std::vector<uint8_t> good = EncodeIdentityFile(old);
  std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
  std::vector<uint8_t> flipped = good;
  flipped[20] ^= 0x01;
  const std::vector<uint8_t> random = {0x5A, 0x51, 0x50, 0x46, 0x13, 0x77, 0xC2, 0x09, 0xFE, 0x00, 0x31};
  enum class Kind { kFileBytes, kIdentityFolder, kProfileFile };
  struct Case {
    const char* what;
    Kind kind;
    std::vector<uint8_t> bytes;
  } cases[] = {{"truncated", Kind::kFileBytes, truncated},
               {"one byte flipped", Kind::kFileBytes, flipped},
               {"random bytes", Kind::kFileBytes, random},
               {"identity a folder", Kind::kIdentityFolder, {}},
               {"profile a file", Kind::kProfileFile, {1, 2, 3}}};
  for (const Case& c : cases) {
    for (bool saves : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (saves ? ", with saves" : ", without saves"));
      TempFolder temp;
      const std::string profile = temp.path() + "/profile";
      const std::string path = profile + "/identity";
      std::string bad = path + ".bad";
      switch (c.kind) {
        case Kind::kFileBytes:
          ASSERT_TRUE(MakePrivateFolders(profile));
          WriteAll(path, c.bytes);
          break;
        case Kind::kIdentityFolder:
          ASSERT_TRUE(MakePrivateFolders(path + "/inside"));
          break;
        case Kind::kProfileFile:
          WriteAll(profile, c.bytes);
          bad = profile + ".bad";
          break;
      }
      // Beside the player's saves, those of a player started with a name of its own, changed
      // later: its XUID follows from the name its folder's record keeps.
      if (saves) {
        PlantProfileFolder(temp.path(), old);
        std::filesystem::last_write_time(temp.path() + "/content/0009000000000077",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
        PlantProfileFolder(temp.path(), Identity{Users::XuidFromName("Ann"), "Ann"});
      }
      rex::log::ScopedCapture capture;
      const Identity made = LoadOrCreateIdentity(temp.path());
      EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kError), 0u);
      EXPECT_GE(capture.sink().Count("xam", rex::log::Level::kWarning), 1u);
      EXPECT_TRUE(std::filesystem::exists(bad));
      if (c.kind == Kind::kFileBytes || c.kind == Kind::kProfileFile) {
        EXPECT_EQ(ReadAll(bad), c.bytes);
      }
      if (saves) {
        EXPECT_EQ(made.xuid, old.xuid);
      } else {
        EXPECT_NE(made.xuid, old.xuid);
      }
      auto stored = ParseIdentityFile(ReadAll(path));
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->xuid, made.xuid);
      capture.sink().Clear();
      EXPECT_EQ(LoadOrCreateIdentity(temp.path()).xuid, made.xuid);
      EXPECT_TRUE(capture.sink().Records().empty());
      for (const auto& e : std::filesystem::directory_iterator(profile)) {
        EXPECT_EQ(e.path().filename().string().find(".~zqr"), std::string::npos) << e.path();
      }
    }
  }
}

// The user folder's reads take only a regular file: a FIFO (which a plain open would wait on
// for a writer), a folder or a link in a file's place is refused at once, saying what it is.
TEST(ProfileFile, AReadTakesOnlyARegularFile) {
  TempFolder temp;
  const std::string good = temp.path() + "/good";
  WriteAll(good, EncodeIdentityFile(Identity{0x0009000000000077ull, "Player"}));
  ASSERT_EQ(::mkfifo((temp.path() + "/fifo").c_str(), 0600), 0);
  ASSERT_TRUE(MakePrivateFolders(temp.path() + "/folder"));
  std::filesystem::create_symlink(good, temp.path() + "/link");
  const struct {
    const char* name;
    const char* says;
  } cases[] = {{"fifo", "is a FIFO, not a regular file"},
               {"folder", "is a folder, not a file"},
               {"link", "is a symbolic link, not a regular file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = ReadFileBounded(temp.path() + "/" + c.name, kProfileFileMaxSize);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, rex::ErrorKind::kUnsupported);
    EXPECT_NE(read.error().message.find(c.says), std::string::npos) << read.error().message;
  }
  EXPECT_EQ(ReadFileBounded(temp.path() + "/none", kProfileFileMaxSize).error().kind, rex::ErrorKind::kNotFound);
  EXPECT_EQ(ReadFileBounded(good, 8).error().kind, rex::ErrorKind::kInvalidArgument);
  EXPECT_TRUE(ReadFileBounded(good, kProfileFileMaxSize));
}

// A damaged identity is made again with the XUID of the one profile folder that can be the
// player's: never one whose XUID follows from a name (the default name's, or the name its
// record keeps), nor one without a sound record (a warning names it), nor one outside the
// XUIDs the program makes. Several that can: none is taken, a warning names them, and every
// folder stays.
TEST(ProfileFile, RecoveryTakesOnlyAFolderThatCanBeThePlayers) {
  const Identity player{0x0009ABCDEF012345ull, "Player"};
  const Identity other{0x0009123456789ABCull, "Player"};
  const Identity ann{Users::XuidFromName("Ann"), "Ann"};
  const Identity nameless{Users::XuidFromName(kDefaultUserName), kDefaultUserName};
  const Identity outside{0x0001000000000042ull, "Player"};
  struct Case {
    const char* what;
    std::vector<std::pair<Identity, bool>> folders;  // with a record?
    std::optional<uint64_t> taken;
    size_t warnings;
  } cases[] = {
      {"the player's beside a named player's", {{player, true}, {ann, true}}, player.xuid, 0},
      // A folder without its record may be a named player's: never taken, and named.
      {"the player's without its record beside a named player's", {{player, false}, {ann, true}}, std::nullopt, 1},
      {"a named player's without its record", {{ann, false}}, std::nullopt, 1},
      {"a named player's only", {{ann, true}}, std::nullopt, 0},
      {"the default name's only", {{nameless, false}}, std::nullopt, 0},
      {"outside the program's XUIDs", {{outside, true}}, std::nullopt, 0},
      {"two that can be the player's", {{player, true}, {other, true}, {ann, true}}, std::nullopt, 1},
      {"none", {}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    for (const auto& [id, record] : c.folders) PlantProfileFolder(temp.path(), id, record);
    rex::log::ScopedCapture capture;
    EXPECT_EQ(RecoverIdentityXuid(temp.path()), c.taken);
    EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), c.warnings);
    for (const auto& [id, record] : c.folders) {
      EXPECT_TRUE(std::filesystem::is_directory(fmt::format("{}/content/{:016X}/00000001/ZQRSAVEDATA", temp.path(),
                                                            id.xuid)));
    }
  }
  // Two that can be: the identity made is a new one, and the next run keeps it without a word.
  TempFolder temp;
  PlantProfileFolder(temp.path(), player);
  PlantProfileFolder(temp.path(), other);
  MakePrivateFolders(temp.path() + "/profile");
  WriteAll(temp.path() + "/profile/identity", {1, 2, 3});
  const Identity made = LoadOrCreateIdentity(temp.path());
  EXPECT_NE(made.xuid, player.xuid);
  EXPECT_NE(made.xuid, other.xuid);
  rex::log::ScopedCapture capture;
  EXPECT_EQ(LoadOrCreateIdentity(temp.path()).xuid, made.xuid);
  EXPECT_TRUE(capture.sink().Records().empty());
}

// Programs started together on one fresh user folder (threads here: each opens the folder's
// lock on its own) take one identity, the one on disk, and leave no temporary file.
TEST(ProfileFile, StartsTogetherOnOneFreshFolderTakeOneIdentity) {
  for (int round = 0; round < 5; ++round) {
    TempFolder temp;
    rex::log::ScopedCapture capture;
    std::vector<uint64_t> xuids(8);
    std::vector<std::thread> starts;
    for (size_t i = 0; i < xuids.size(); ++i) {
      starts.emplace_back([&, i] { xuids[i] = LoadOrCreateIdentity(temp.path()).xuid; });
    }
    for (std::thread& t : starts) t.join();
    auto stored = ParseIdentityFile(ReadAll(temp.path() + "/profile/identity"));
    ASSERT_TRUE(stored);
    for (uint64_t x : xuids) EXPECT_EQ(x, stored->xuid);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp.path() + "/profile")) {
      ++files;
      EXPECT_EQ(e.path().filename(), "identity");
    }
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 0u);
  }
}

TEST(ProfileFile, AnUnwritableRootIsOneErrorAndTheGameGoesOn) {
  TempFolder temp;
  WriteAll(temp.path() + "/file", {1, 2, 3});  // a file where a folder should be
  rex::log::ScopedCapture capture;
  rex::SettingsRegistry settings;
  ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "app.user_root", temp.path() + "/file/user"));
  auto services = MakeLocalServices(&settings);
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kError), 1u);
  EXPECT_EQ(services->users().QueryUserSigninState(0), kSigninLocal);  // signed in, in memory
  EXPECT_NE(services->users().Xuid(0), 0u);
  // Without a folder at all nothing is said.
  capture.sink().Clear();
  EXPECT_NE(LoadOrCreateIdentity("").xuid, 0u);
  EXPECT_TRUE(capture.sink().Records().empty());
}

TEST(ProfileFile, SettingsAndAwardFilesReadBackAndRefuseDamage) {
  const std::map<uint32_t, UserProperty> settings{{0x10040015, {0x10040015, kPropertyInt32, -3, {}}},
                                                  {0x10040003, {0x10040003, kPropertyInt32, 3, {}}},
                                                  {0x10040099, {0x10040099, kPropertyInt64, 5, {}}}};  // not kept
  auto read = ParseSettingsFile(EncodeSettingsFile(settings));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ(read->at(0x10040015).value, -3);
  EXPECT_EQ(read->at(0x10040003).type, kPropertyInt32);
  const std::vector<HeldAward> awards{{0x0009000000000001ull, 4}, {0x0009000000000002ull, 4}, {0x0009000000000001ull, 12}};
  auto held = ParseAwardsFile(EncodeAwardsFile(awards));
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_EQ(*held, awards);
  // Payloads of our own making, each wrong in one way.
  auto payload = [](std::vector<uint32_t> words) {
    std::vector<uint8_t> p(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) rex::StoreLe32(p.data() + 4 * i, words[i]);
    return p;
  };
  struct Case {
    const char* what;
    uint16_t kind;
    std::vector<uint8_t> payload;
  };
  const Case cases[] = {
      {"settings: no count", kProfileKindSettings, {1, 0}},
      {"settings: a record short", kProfileKindSettings, payload({2, 0x10040015, 1, 0})},
      {"settings: a record too many", kProfileKindSettings, payload({0, 0x10040015, 1, 0})},
      {"settings: a count past the limit", kProfileKindSettings, payload({kMaxStoredProfileSettings + 1})},
      {"settings: a text setting", kProfileKindSettings, payload({1, 0x10040015, 4, 0})},
      {"settings: an id twice", kProfileKindSettings, payload({2, 0x10040015, 1, 0, 0x10040015, 1, 1})},
      {"awards: a record cut", kProfileKindAwards, payload({1, 1, 0})},
      {"awards: XUID 0", kProfileKindAwards, payload({1, 0, 0, 3})},
      {"awards: one award twice", kProfileKindAwards, payload({2, 7, 9, 3, 7, 9, 3})},
      {"awards: a count past the limit", kProfileKindAwards, payload({0xFFFFFFFF})},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = EncodeProfileRecord(c.kind, c.payload);
    EXPECT_FALSE(c.kind == kProfileKindSettings ? ParseSettingsFile(file).has_value() : ParseAwardsFile(file).has_value())
        << c.what;
  }
  // A file of the other kind, and a cut file, are refused too.
  EXPECT_FALSE(ParseAwardsFile(EncodeSettingsFile(settings)));
  std::vector<uint8_t> cut = EncodeAwardsFile(awards);
  cut.pop_back();
  EXPECT_FALSE(ParseAwardsFile(cut));
}

}  // namespace
}  // namespace platform::xam
