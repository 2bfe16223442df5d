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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/xam/session_registry.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"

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
  return 0;
}
