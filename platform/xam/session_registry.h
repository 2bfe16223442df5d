// The online-session registry: a folder (`net.live_dir`, by default
// ${XDG_STATE_HOME:-$HOME/.local/state}/zqr_vexo/live_sessions, made with mode 0700; with
// neither variable set there is none, and online play is off) where each
// hosting instance keeps one file per session. Any folder the instances share will do, also
// across network namespaces. Hosts rewrite their file every 5 s (written to a temporary file and
// renamed) and remove it on delete and at exit; readers skip files not rewritten for 30 s and
// files dated more than 30 s ahead of their own clock, and list the freshest first.
//
// A session file, in our own format, big-endian:
//
//   0   u32 magic "ZQRS"
//   4   u16 version 1
//   6   u16 body length B: the bytes from offset 8 up to the CRC
//   8   8-byte session id, 36-byte host address (naming the host's link key: bytes 20-35 of
//       net_types.h's layout), 16-byte key-exchange key
//   68  u32 create flags, u32 public slots, u32 private slots, u32 filled public, u32 filled private
//   88  u64 host XUID
//   96  u64 written at (milliseconds since 1970)
//   104 u8 name length N (UTF-16 units, at most 15), u8 property count P (at most 16),
//       u8 context count C (at most 8), u8 zero
//   108 the host's name: N big-endian UTF-16 units
//       P properties of 16 bytes: u32 id, u8 type (1 = 32-bit, 2 = 64-bit, matching the id's top
//       nibble), three zero bytes, u64 value (a 32-bit value sign-extended)
//       C contexts of 8 bytes: u32 id, u32 value
//   8+B u32 CRC-32 of every byte before it
//
// Files are read as outside data: regular files only (links are not followed), at most 16 KiB,
// every length, count, type and range checked, and a host address that names no link key
// refused (no console connects to such a host); a bad file is skipped and logged once per name.
// The host's address is its network stack's own, so the key it names is the one its peer link
// answers with for the stack's life, from the first record of a session on.
// A scan reads at most 256 files; when the folder holds more, the files written last are read.
// File work runs on the registry's own worker thread; callers poll the jobs they get back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_types.h"
#include "rex/base/byte_order.h"
#include "rex/base/expected.h"

namespace platform::xam {

inline constexpr uint32_t kSessionFileMagic = 0x5A515253u;  // "ZQRS"
inline constexpr uint16_t kSessionFileVersion = 1;
inline constexpr size_t kMaxRecordProperties = 16;
inline constexpr size_t kMaxRecordContexts = 8;
inline constexpr size_t kMaxRecordNameUnits = 15;
inline constexpr uint32_t kMaxRecordSlots = 32;

struct SessionRecord {
  net::XnKid id;
  net::XnAddr host;
  net::XnKey key;
  uint32_t flags = 0;
  uint32_t public_slots = 0, private_slots = 0;
  uint32_t filled_public = 0, filled_private = 0;
  uint64_t host_xuid = 0;
  uint64_t written_at_ms = 0;
  std::u16string host_name;
  struct Property {
    uint32_t id = 0;
    uint8_t type = 0;
    int64_t value = 0;
  };
  std::vector<Property> properties;
  std::vector<std::pair<uint32_t, uint32_t>> contexts;
};

std::vector<uint8_t> EncodeSessionRecord(const SessionRecord& record);
rex::Result<SessionRecord> DecodeSessionRecord(rex::ByteView bytes);
// The file name of a session: its id in hex and ".zqrsession".
std::string SessionFileName(const net::XnKid& id);
// The default folder (without creating it); empty when neither XDG_STATE_HOME nor HOME names
// an absolute folder.
std::string DefaultRegistryFolder();

class SessionRegistry {
 public:
  // A unit of work handed to the worker; `done` turns true when its results may be read.
  struct Job {
    std::atomic<bool> done{false};
    bool ok = false;
    std::vector<SessionRecord> found;  // Scan
  };
  using Ticket = std::shared_ptr<Job>;

  // An empty folder means the default one (none at all when there is no default: the registry
  // is then never usable). `wall_ms` is the clock of the files' times (the system clock when
  // not given).
  explicit SessionRegistry(std::string folder = {}, std::function<uint64_t()> wall_ms = {});
  // Removes the files this registry published, then stops the worker.
  ~SessionRegistry();
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  const std::string& folder() const { return folder_; }
  // True once the worker has made (or found) the folder and may write there.
  bool Usable() const { return usable_.load(); }
  // False while the worker has not yet looked at the folder.
  bool Checked() const { return checked_.load(); }

  Ticket Publish(const SessionRecord& record);  // stamps written_at_ms
  Ticket Withdraw(const net::XnKid& id);
  Ticket Scan();  // every fresh, valid record in the folder, the freshest first
  // Waits (at most `timeout_ms`) until every job given so far is done; for tests (at exit the
  // destructor finishes the jobs itself).
  bool WaitIdle(uint32_t timeout_ms);

 private:
  Ticket Post(std::function<void(Job&)> work);
  void Run();
  void Prepare();
  void WriteFile(const SessionRecord& record, Job& job);
  void RemoveFile(const std::string& name);
  void ScanFolder(Job& job);
  uint64_t Now() const;

  std::string folder_;
  std::function<uint64_t()> wall_ms_;
  std::atomic<bool> usable_{false};
  std::atomic<bool> checked_{false};
  int dir_fd_ = -1;                    // worker only
  std::set<std::string> published_;    // worker only
  std::set<std::string> logged_bad_;   // worker only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::pair<Ticket, std::function<void(Job&)>>> queue_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace platform::xam
