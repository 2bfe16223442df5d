#include "platform/xam/session_registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "platform/xam/xam_constants.h"
#include "rex/base/log.h"
#include "testing/net/net_test_util.h"

namespace platform::xam {
namespace {

SessionRecord Sample(uint8_t seed) {
  SessionRecord r;
  for (int i = 0; i < 8; ++i) r.id.bytes[i] = static_cast<uint8_t>(seed + i);
  net::XnAddrFields f;
  f.ip = 0x7F000001;
  f.game_port = 4000;
  f.link_port = 4001;
  f.qos_port = 4002;
  f.link_key_print[0] = 0xC5;  // the host's link key (any print will do for the file)
  f.link_key_print[15] = seed;
  r.host = net::MakeXnAddr(f);
  r.key.bytes[0] = seed;
  r.flags = 0x42F;
  r.public_slots = 4;
  r.private_slots = 1;
  r.filled_public = 1;
  r.host_xuid = 0x0009000000000000ull + seed;
  r.host_name = u"Host";
  r.properties = {{0x10000005, 1, 0x0133054E}, {0x10000007, 1, -3}, {0x20000001, 2, int64_t{1} << 40}};
  r.contexts = {{0x800A, 1}, {0x800B, 0}};
  return r;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(SessionRecord, RoundTripsAndRejectsDamage) {
  SessionRecord r = Sample(1);
  std::vector<uint8_t> bytes = EncodeSessionRecord(r);
  auto back = DecodeSessionRecord(rex::ByteView(bytes.data(), bytes.size()));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->host_name, u"Host");
  EXPECT_EQ(back->properties.size(), 3u);
  EXPECT_EQ(back->properties[1].value, -3);
  EXPECT_EQ(back->properties[2].value, int64_t{1} << 40);
  EXPECT_EQ(back->contexts[1].first, 0x800Bu);
  EXPECT_EQ(EncodeSessionRecord(*back), bytes);

  // Damage the reader must catch; the CRC is made right again where the field check must fail.
  auto changed = [&](size_t offset, std::vector<uint8_t> value, bool fix_crc) {
    std::vector<uint8_t> b = bytes;
    std::copy(value.begin(), value.end(), b.begin() + static_cast<ptrdiff_t>(offset));
    if (fix_crc) rex::StoreBe32(b.data() + b.size() - 4, static_cast<uint32_t>(::crc32(0L, b.data(), static_cast<uInt>(b.size() - 4))));
    return b;
  };
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases{
      {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 5)},
      {"one byte more", longer},
      {"bad CRC", changed(20, {0x55}, false)},
      {"magic", changed(0, {'X'}, true)},
      {"version", changed(5, {2}, true)},
      {"filled above the slots", changed(83, {9}, true)},
      {"slots above 32", changed(75, {33}, true)},
      {"name count", changed(104, {16}, true)},
      {"property type", changed(108 + 8 + 4, {2}, true)},
      {"host address zero", changed(16, {0, 0, 0, 0}, true)},
      {"a host address that names no link key (an older build's)", changed(16 + 20, std::vector<uint8_t>(16, 0), true)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeSessionRecord(rex::ByteView(c.bytes.data(), c.bytes.size()))) << c.name;
  }
}

TEST(SessionRegistry, PublishScanAndWithdraw) {
  test::net::TempDir dir;
  std::string folder = dir.path() + "/a/b";  // made with mode 0700
  {
    SessionRegistry reg(folder);
    ASSERT_TRUE(reg.WaitIdle(5000));
    EXPECT_TRUE(reg.Usable());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto p = reg.Publish(Sample(1));
    auto scan = reg.Scan();
    ASSERT_TRUE(reg.WaitIdle(5000));
    EXPECT_TRUE(p->ok);
    ASSERT_EQ(scan->found.size(), 1u);
    EXPECT_EQ(scan->found[0].host_xuid, Sample(1).host_xuid);
    reg.Withdraw(Sample(1).id);
    scan = reg.Scan();
    ASSERT_TRUE(reg.WaitIdle(5000));
    EXPECT_TRUE(scan->found.empty());
    reg.Publish(Sample(2));
    ASSERT_TRUE(reg.WaitIdle(5000));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + SessionFileName(Sample(2).id)));
  }
  // At exit the registry removed what it published.
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + SessionFileName(Sample(2).id)));
}

TEST(SessionRegistry, TwoHostsRefreshingAtOnceLeaveTwoValidFiles) {
  test::net::TempDir dir;
  SessionRegistry a(dir.path()), b(dir.path());
  ASSERT_TRUE(a.WaitIdle(5000) && b.WaitIdle(5000));
  std::atomic<bool> stop{false};
  // A reader scans all the while: it never sees a half-written file.
  std::atomic<int> bad_scans{0}, scans{0};
  SessionRegistry reader(dir.path());
  std::thread watcher([&] {
    while (!stop.load()) {
      auto s = reader.Scan();
      reader.WaitIdle(5000);
      ++scans;
      if (s->found.size() > 2) ++bad_scans;
    }
  });
  for (int i = 0; i < 200; ++i) {
    SessionRecord ra = Sample(1), rb = Sample(100);
    ra.filled_public = rb.filled_public = static_cast<uint32_t>(i % 4);
    a.Publish(ra);
    b.Publish(rb);
  }
  ASSERT_TRUE(a.WaitIdle(10000) && b.WaitIdle(10000));
  stop = true;
  watcher.join();
  EXPECT_EQ(bad_scans.load(), 0);
  EXPECT_GT(scans.load(), 0);
  auto scan = reader.Scan();
  ASSERT_TRUE(reader.WaitIdle(5000));
  ASSERT_EQ(scan->found.size(), 2u);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    auto bytes = ReadFile(e.path());
    EXPECT_TRUE(DecodeSessionRecord(rex::ByteView(bytes.data(), bytes.size()))) << e.path();
  }
  EXPECT_EQ(files, 2);  // no temporary files left
}

TEST(SessionRegistry, SkipsTornStaleLinkedAndOversizedFilesLoggingEachNameOnce) {
  rex::log::ScopedCapture capture;
  test::net::TempDir dir;
  std::atomic<uint64_t> now{1'000'000};
  SessionRegistry reg(dir.path(), [&] { return now.load(); });
  reg.Publish(Sample(1));
  reg.Publish(Sample(2));
  ASSERT_TRUE(reg.WaitIdle(5000));
  std::string one = dir.path() + "/" + SessionFileName(Sample(1).id);
  auto bytes = ReadFile(one);
  WriteBytes(one, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));  // a torn write
  std::string target = dir.path() + "/elsewhere";
  WriteBytes(target, EncodeSessionRecord(Sample(3)));
  std::filesystem::create_symlink(target, dir.path() + "/" + SessionFileName(Sample(3).id));
  WriteBytes(dir.path() + "/" + SessionFileName(Sample(4).id), std::vector<uint8_t>(20000, 1));
  std::filesystem::create_directory(dir.path() + "/" + SessionFileName(Sample(5).id));
  WriteBytes(dir.path() + "/.hidden.zqrsession", EncodeSessionRecord(Sample(6)));
  WriteBytes(dir.path() + "/notes.txt", {1, 2, 3});

  for (int round = 0; round < 2; ++round) {
    auto scan = reg.Scan();
    ASSERT_TRUE(reg.WaitIdle(5000));
    ASSERT_EQ(scan->found.size(), 1u);  // only the intact file of session 2
    EXPECT_EQ(scan->found[0].host_xuid, Sample(2).host_xuid);
  }
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 4u);  // torn, link, oversized, folder: once each

  // Not refreshed for 30 s: skipped; at exactly 30 s still read.
  now += 30'000;
  auto scan = reg.Scan();
  ASSERT_TRUE(reg.WaitIdle(5000));
  EXPECT_EQ(scan->found.size(), 1u);
  now += 1;
  scan = reg.Scan();
  ASSERT_TRUE(reg.WaitIdle(5000));
  EXPECT_TRUE(scan->found.empty());
}

// Other machines write into the folder: a record dated far ahead of this clock would never go
// stale, so its age is bounded on both sides; and the freshest records, those whose hosts are
// rewriting them, come first, so that a search tries them before those of hosts that are gone.
TEST(SessionRegistry, AgesAreBoundedOnBothSidesAndTheFreshestRecordsComeFirst) {
  rex::log::ScopedCapture capture;
  test::net::TempDir dir;
  const uint64_t now = 1'000'000'000;
  SessionRegistry reg(dir.path(), [&] { return now; });
  ASSERT_TRUE(reg.WaitIdle(5000));
  const struct {
    uint8_t seed;
    int64_t age_ms;  // negative: dated ahead of the clock
    bool kept;
  } cases[] = {
      {10, 29'000, true},   {20, 3'000, true},          {30, -30'000, true},  {40, -30'001, false},
      {50, 30'001, false},  {60, -3'600'000, false},    {70, 0, true},        {80, -1'000, true},
      {90, -int64_t{1} << 62, false},
  };
  for (const auto& c : cases) {
    SessionRecord r = Sample(c.seed);
    r.written_at_ms = static_cast<uint64_t>(static_cast<int64_t>(now) - c.age_ms);
    WriteBytes(dir.path() + "/" + SessionFileName(r.id), EncodeSessionRecord(r));
  }
  for (int round = 0; round < 2; ++round) {
    auto scan = reg.Scan();
    ASSERT_TRUE(reg.WaitIdle(5000));
    std::vector<uint64_t> xuids;
    for (const auto& r : scan->found) xuids.push_back(r.host_xuid);
    const uint64_t x = 0x0009000000000000ull;
    EXPECT_EQ(xuids, (std::vector<uint64_t>{x + 70, x + 80, x + 20, x + 10, x + 30}));
  }
  // Each record dated too far ahead is named once.
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 3u);
}

// A folder flooded with more files than a scan reads: the most recently written are the ones
// read, so that hosts rewriting their files are found among files nobody rewrites.
TEST(SessionRegistry, AFloodedFolderIsReadFreshestFilesFirst) {
  rex::log::ScopedCapture capture;
  test::net::TempDir dir;
  std::atomic<uint64_t> now{1'000'000};
  SessionRegistry reg(dir.path(), [&] { return now.load(); });
  ASSERT_TRUE(reg.WaitIdle(5000));
  const size_t kFiles = kRegistryMaxFilesPerScan + 44;
  std::set<uint64_t> freshest;
  for (size_t i = 0; i < kFiles; ++i) {
    SessionRecord r = Sample(static_cast<uint8_t>(i));
    r.id.bytes[6] = static_cast<uint8_t>(i >> 8);
    r.host_xuid = 0x0009000000100000ull + i;
    r.written_at_ms = now.load();
    const std::string path = dir.path() + "/" + SessionFileName(r.id);
    WriteBytes(path, EncodeSessionRecord(r));
    // File i was last written i seconds ago.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(i));
    if (i < kRegistryMaxFilesPerScan) freshest.insert(r.host_xuid);
  }
  auto scan = reg.Scan();
  ASSERT_TRUE(reg.WaitIdle(5000));
  std::set<uint64_t> got;
  for (const auto& r : scan->found) got.insert(r.host_xuid);
  EXPECT_EQ(got.size(), kRegistryMaxFilesPerScan);
  EXPECT_EQ(got, freshest);
}

TEST(SessionRegistry, AFolderThatCannotBeMadeTurnsOnlinePlayOff) {
  rex::log::ScopedCapture capture;
  test::net::TempDir dir;
  WriteBytes(dir.path() + "/file", {1});
  SessionRegistry reg(dir.path() + "/file/below");
  ASSERT_TRUE(reg.WaitIdle(5000));
  EXPECT_TRUE(reg.Checked());
  EXPECT_FALSE(reg.Usable());
  auto p = reg.Publish(Sample(1));
  ASSERT_TRUE(reg.WaitIdle(5000));
  EXPECT_FALSE(p->ok);
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 1u);
}

TEST(SessionRegistry, DefaultFolderFollowsXdgStateHome) {
  const char* old_state = std::getenv("XDG_STATE_HOME");
  std::string saved = old_state ? old_state : "";
  ::setenv("XDG_STATE_HOME", "/state/here", 1);
  EXPECT_EQ(DefaultRegistryFolder(), "/state/here/zqr_vexo/live_sessions");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DefaultRegistryFolder(), "/home/someone/.local/state/zqr_vexo/live_sessions");
  if (old_state) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

// With neither XDG_STATE_HOME nor HOME there is no folder of the user's own: no folder in the
// temporary folder is taken (anybody could have made it first), and online play is off with
// a line that says why.
TEST(SessionRegistry, WithoutAHomeThereIsNoFolderAndOnlinePlayIsOff) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"XDG_STATE_HOME", {}}, {"HOME", {}}};
  for (Saved& v : saved) {
    if (const char* old = std::getenv(v.name)) v.value = old;
    ::unsetenv(v.name);
  }
  EXPECT_EQ(DefaultRegistryFolder(), "");
  {
    rex::log::ScopedCapture capture;
    SessionRegistry reg;
    ASSERT_TRUE(reg.WaitIdle(5000));
    EXPECT_TRUE(reg.Checked());
    EXPECT_FALSE(reg.Usable());
    EXPECT_EQ(reg.folder(), "");
    auto p = reg.Publish(Sample(1));
    ASSERT_TRUE(reg.WaitIdle(5000));
    EXPECT_FALSE(p->ok);
    EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 1u);
  }
  for (const Saved& v : saved) {
    if (v.value) ::setenv(v.name, v.value->c_str(), 1);
  }
}

}  // namespace
}  // namespace platform::xam
