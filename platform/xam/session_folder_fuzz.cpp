// Fuzz target: the scan of the shared session folder, a folder that other machines write into.
// Each input becomes the folder's entries (files of any bytes, links, folders, FIFOs, under
// session names and others); the registry's scan must skip what is not a valid, fresh session
// file and hand back exactly the valid ones, each re-encoding to the bytes of its file, the
// freshest first.
//
// Input: records of [choice, length (2 bytes, little-endian), bytes], at most 8. The choice
// picks the name (bits 0-2: "0.zqrsession" to "5.zqrsession", ".6.zqrsession" (hidden),
// "notes.txt"), the kind (bits 3-4: a file of the bytes, a link to the name before, a folder, a
// FIFO), and for a file whether its time is set to the registry's clock (bit 5), whether its
// body length and CRC are made to match (bit 6), so that mutations of a valid file reach the
// fields behind the CRC check, and whether it is grown past the largest size read (bit 7). A
// link with bit 7 floods the folder: 300 links to the name before, more than a scan reads.
//
// The online sessions' searches then run over the folder as the title makes them: every
// hosted session, those of the first one's version, and the first one by its id. Each results
// buffer holds at most the results asked for, one per session the search keeps, with every
// offset, property, context and host name inside the buffer and the name terminated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/net_stack.h"
#include "platform/xam/online_sessions.h"
#include "platform/xam/session_registry.h"
#include "platform/xam/users.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/net/fake_network.h"

namespace {

using platform::xam::SessionRecord;
using platform::xam::SessionRegistry;

// The registry's clock; the seeds' records are dated near it.
constexpr uint64_t kClockMs = 1'800'000'000'000ull;
const char* const kNames[8] = {"0.zqrsession", "1.zqrsession", "2.zqrsession", "3.zqrsession",
                               "4.zqrsession", "5.zqrsession", ".6.zqrsession", "notes.txt"};

struct Folder {
  std::string path;
  int fd = -1;
  std::unique_ptr<SessionRegistry> registry;
  // The online sessions of an instance over the folder.
  platform::xam::SystemRequests requests;
  test::net::FakeNetwork network;
  std::unique_ptr<platform::net::NetStack> net;
  platform::xam::Users users;
  std::unique_ptr<platform::xam::OnlineSessions> sessions;
};

constexpr int kFloodLinks = 300;
bool g_flooded = false;

std::string FloodName(int i) { return "flood" + std::to_string(i) + ".zqrsession"; }

void Clear(const Folder& f);

Folder& TheFolder() {
  static Folder* folder = [] {
    auto* f = new Folder;
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/zqr_session_folder_fuzz.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    f->path = name.data();
    f->fd = ::open(f->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    f->registry = std::make_unique<SessionRegistry>(f->path, [] { return kClockMs; });
    if (!f->registry->WaitIdle(10'000) || !f->registry->Usable()) std::abort();
    platform::net::NetConfig config;
    config.bind_addr = 0x7F000001;
    config.request_delay_frames = 1;
    f->net = std::make_unique<platform::net::NetStack>(f->network.AddHost(0x7F000001), config);
    f->sessions = std::make_unique<platform::xam::OnlineSessions>(f->requests, f->users, *f->net, f->registry.get());
    // The folder goes when the run ends.
    std::atexit([] {
      Folder& g = TheFolder();
      g_flooded = true;
      Clear(g);
      ::rmdir(g.path.c_str());
    });
    return f;
  }();
  return *folder;
}

void Clear(const Folder& f) {
  for (const char* n : kNames) {
    if (::unlinkat(f.fd, n, 0) != 0) ::unlinkat(f.fd, n, AT_REMOVEDIR);
  }
  if (g_flooded) {
    for (int i = 0; i < kFloodLinks; ++i) ::unlinkat(f.fd, FloodName(i).c_str(), 0);
    g_flooded = false;
  }
}

// A search's results buffer, checked against the records the search keeps; the number of
// results.
uint32_t CheckSearch(const std::vector<uint8_t>& buffer, uint32_t max_results, const std::vector<SessionRecord>& kept) {
  using namespace platform::xam;
  XSessionSearchResults head;
  std::memcpy(&head, buffer.data(), sizeof head);
  if (head.count != std::min<size_t>(kept.size(), max_results)) __builtin_trap();
  if (head.count != 0 && uint64_t{head.results_offset} + head.count * sizeof(XSessionSearchResult) > buffer.size()) {
    __builtin_trap();
  }
  for (uint32_t i = 0; i < head.count; ++i) {
    XSessionSearchResult r;
    std::memcpy(&r, buffer.data() + head.results_offset + i * sizeof r, sizeof r);
    const auto same = std::find_if(kept.begin(), kept.end(), [&r](const SessionRecord& k) {
      return std::memcmp(r.info.session_id.bytes, k.id.bytes, sizeof k.id.bytes) == 0 &&
             r.property_count == k.properties.size() + 2 && r.context_count == k.contexts.size();
    });
    if (same == kept.end()) __builtin_trap();
    if (uint64_t{r.properties_offset} + r.property_count * sizeof(XUserProperty) > buffer.size() ||
        uint64_t{r.contexts_offset} + r.context_count * sizeof(XUserContext) > buffer.size()) {
      __builtin_trap();
    }
    XUserProperty name;
    std::memcpy(&name, buffer.data() + r.properties_offset + (r.property_count - 1) * sizeof name, sizeof name);
    const uint64_t end = uint64_t{name.value.text.offset} + name.value.text.size;
    if (name.id != kPropertyHostName || name.value.text.size < 2 || end > buffer.size() || buffer[end - 1] != 0 ||
        buffer[end - 2] != 0) {
      __builtin_trap();
    }
  }
  return head.count;
}

// Pumps the folder's instance until the search is over; its status.
uint32_t AwaitSearch(Folder& f, platform::xam::XOverlapped& ov) {
  for (int i = 0; i < 16 && ov.status == platform::xam::kErrorIoPending; ++i) {
    f.requests.Pump();
    f.registry->WaitIdle(10'000);
  }
  if (ov.status == platform::xam::kErrorIoPending) __builtin_trap();
  return ov.status;
}

void Searches(Folder& f, const std::vector<SessionRecord>& found) {
  using namespace platform::xam;
  std::vector<SessionRecord> hosted;
  for (const SessionRecord& r : found) {
    if ((r.flags & kSessionCreateHost) != 0 && (r.flags & ~kSessionCreateHost) != kSessionCreateSystemLink) {
      hosted.push_back(r);
    }
  }
  constexpr uint32_t kMax = 4;
  uint32_t size = OnlineSessions::SearchBufferSize(kMax);
  std::vector<uint8_t> buffer(size, 0xEE);
  XOverlapped ov;
  if (f.sessions->SearchOnlineSessions(0, 0, kMax, 1, 0, 0, nullptr, nullptr, &size, buffer.data(), &ov) !=
      kErrorIoPending) {
    __builtin_trap();
  }
  if (AwaitSearch(f, ov) != 0) __builtin_trap();
  (void)CheckSearch(buffer, kMax, hosted);
  if (found.empty()) return;
  // The first session's version, and the first session by its id.
  const SessionRecord& first = found.front();
  XUserProperty version;
  version.id = kPropertySearchVersion;
  version.type = kPropertyInt32;
  version.value.i32 = 0;
  const auto version_of = [](const SessionRecord& r) {
    return std::find_if(r.properties.begin(), r.properties.end(), [](const auto& p) { return p.id == kPropertyVersion; });
  };
  if (auto p = version_of(first); p != first.properties.end()) version.value.i32 = static_cast<int32_t>(p->value);
  std::vector<SessionRecord> of_version;
  for (const SessionRecord& r : hosted) {
    if (auto p = version_of(r); p != r.properties.end() && p->value == version.value.i32) of_version.push_back(r);
  }
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  size = static_cast<uint32_t>(buffer.size());
  XOverlapped by_version;
  if (f.sessions->SearchOnlineSessions(0, 0, kMax, 1, 1, 0, &version, nullptr, &size, buffer.data(), &by_version) !=
      kErrorIoPending) {
    __builtin_trap();
  }
  if (AwaitSearch(f, by_version) != 0) __builtin_trap();
  (void)CheckSearch(buffer, kMax, of_version);
  std::vector<SessionRecord> by_id;
  for (const SessionRecord& r : found) {
    if (std::memcmp(r.id.bytes, first.id.bytes, sizeof r.id.bytes) == 0) by_id.push_back(r);
  }
  size = OnlineSessions::SearchBufferSize(1);
  std::vector<uint8_t> one(size, 0xEE);
  XOverlapped id_search;
  if (f.sessions->SearchOnlineSessionById(&first.id, 0, &size, one.data(), &id_search) != kErrorIoPending) {
    __builtin_trap();
  }
  if (AwaitSearch(f, id_search) != 0) __builtin_trap();
  if (CheckSearch(one, 1, by_id) != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    return true;
  }();
  (void)quiet;
  Folder& folder = TheFolder();
  Clear(folder);
  // What each session name holds as a file in the end (links and folders hold nothing of it).
  std::vector<std::vector<uint8_t>> files(8);
  std::vector<bool> regular(8, false);
  size_t at = 0;
  int previous = -1;
  for (int n = 0; n < 8 && at + 3 <= size; ++n) {
    const uint8_t choice = data[at];
    const size_t length = std::min<size_t>(rex::LoadLe16(data + at + 1), size - at - 3);
    std::vector<uint8_t> bytes(data + at + 3, data + at + 3 + length);
    at += 3 + length;
    const int index = choice & 7;
    const char* name = kNames[index];
    if (::unlinkat(folder.fd, name, 0) != 0) ::unlinkat(folder.fd, name, AT_REMOVEDIR);
    regular[index] = false;
    switch ((choice >> 3) & 3) {
      case 0: {
        if ((choice & 0x20) != 0 && bytes.size() >= 104) rex::StoreBe64(bytes.data() + 96, kClockMs);
        if ((choice & 0x40) != 0 && bytes.size() >= 12 && bytes.size() - 12 <= 0xFFFF) {
          const size_t body = bytes.size() - 12;
          rex::StoreBe16(bytes.data() + 6, static_cast<uint16_t>(body));
          rex::StoreBe32(bytes.data() + 8 + body,
                         static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(8 + body))));
        }
        int fd = ::openat(folder.fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) break;
        if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        const bool grown = (choice & 0x80) != 0;
        if (grown && ::ftruncate(fd, platform::xam::kRegistryMaxFileSize + 1) != 0) std::abort();
        ::close(fd);
        files[index] = std::move(bytes);
        regular[index] = !grown;  // a grown file is never read
        break;
      }
      case 1:
        if (previous >= 0) ::symlinkat(kNames[previous], folder.fd, name);
        if (previous >= 0 && (choice & 0x80) != 0 && !g_flooded) {
          for (int i = 0; i < kFloodLinks; ++i) ::symlinkat(kNames[previous], folder.fd, FloodName(i).c_str());
          g_flooded = true;
        }
        break;
      case 2: ::mkdirat(folder.fd, name, 0700); break;
      case 3: ::mkfifoat(folder.fd, name, 0600); break;
    }
    previous = index;
  }

  SessionRegistry::Ticket scan = folder.registry->Scan();
  if (!folder.registry->WaitIdle(10'000) || !scan->ok) __builtin_trap();
  // Only session names that hold a file, each at most once, every record its file's bytes, the
  // freshest first.
  std::vector<bool> matched(8, false);
  uint64_t last_distance = 0;
  for (const SessionRecord& r : scan->found) {
    const std::vector<uint8_t> again = platform::xam::EncodeSessionRecord(r);
    bool found = false;
    for (int i = 0; i < 6 && !found; ++i) {
      if (regular[i] && !matched[i] && files[i] == again) matched[i] = found = true;
    }
    if (!found) __builtin_trap();
    const uint64_t distance = r.written_at_ms > kClockMs ? r.written_at_ms - kClockMs : kClockMs - r.written_at_ms;
    if (distance < last_distance) __builtin_trap();
    last_distance = distance;
  }
  Searches(folder, scan->found);
  return 0;
}
