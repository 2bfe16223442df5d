/*
 * Turns session records into checksummed files in a shared folder and reads other hosts' files
 * back, with the file work done on one worker thread. Publish, Withdraw and Scan queue a closure
 * through Post and hand back a ticket; Run takes the closures in order, runs them unlocked and
 * then marks the ticket done. The constructor queues the folder check first, so later jobs find
 * its outcome settled. The mutex guards the queue, the running count and the stop flag, while the
 * folder descriptor and the name sets need no lock because they belong to the worker.
 */
#include "platform/xam/session_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/net/link_keys.h"
#include "platform/xam/xam_constants.h"
#include "platform/xam/xam_log.h"

namespace platform::xam {
namespace {

constexpr size_t kFixedBody = 100;  // offsets 8..108
constexpr const char* kSuffix = ".zqrsession";

uint32_t Crc32(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

rex::unexpected<rex::Error> Bad(std::string why) { return rex::MakeError(rex::ErrorKind::kInvalidArgument, std::move(why)); }

// Makes every missing folder of the path with mode 0700.
bool MakeFolders(const std::string& path) {
  // Starting at 1 keeps a leading slash from being taken as an empty part: "/a/b" makes "/a" and
  // then "/a/b".
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir gives for a plain file of that name, so the full path must still
  // prove to be a folder.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The name depends on the id alone, so publishing a session again replaces its file, and Withdraw
// finds the file without reading the folder.
std::string SessionFileName(const net::XnKid& id) {
  std::string name;
  for (uint8_t b : id.bytes) name += fmt::format("{:02x}", b);
  return name + kSuffix;
}

std::string DefaultRegistryFolder() {
  // A folder of the user's own only: one in a folder that every user of the machine may write
  // (the temporary folder) could be made first by anybody, and would then be used as found.
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  // A relative value counts as unset and falls through to HOME, since it would name different
  // folders for instances started in different places.
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  return base + "/zqr_vexo/live_sessions";
}

// Lists that are too long are cut, not refused. The counts are limited before the body length is
// worked out, so length, counts and contents agree: 4 name units, 3 properties and 2 contexts give
// a body of 100 + 8 + 48 + 16 = 172 and a file of 184 bytes.
std::vector<uint8_t> EncodeSessionRecord(const SessionRecord& r) {
  size_t n = std::min(r.host_name.size(), kMaxRecordNameUnits);
  size_t p = std::min(r.properties.size(), kMaxRecordProperties);
  size_t c = std::min(r.contexts.size(), kMaxRecordContexts);
  size_t body = kFixedBody + 2 * n + 16 * p + 8 * c;
  // The zero fill matters: byte 107 and the three bytes after a property's type are not written
  // below, and the decoder refuses them unless they are zero.
  std::vector<uint8_t> out(8 + body + 4, 0);
  rex::MutableByteView v(out.data(), out.size());
  v.SetBe32(0, kSessionFileMagic);
  v.SetBe16(4, kSessionFileVersion);
  v.SetBe16(6, static_cast<uint16_t>(body));
  v.Write(8, r.id.bytes, 8);
  v.Write(16, r.host.bytes, 36);
  v.Write(52, r.key.bytes, 16);
  v.SetBe32(68, r.flags);
  v.SetBe32(72, r.public_slots);
  v.SetBe32(76, r.private_slots);
  v.SetBe32(80, r.filled_public);
  v.SetBe32(84, r.filled_private);
  v.SetBe64(88, r.host_xuid);
  v.SetBe64(96, r.written_at_ms);
  v.SetU8(104, static_cast<uint8_t>(n));
  v.SetU8(105, static_cast<uint8_t>(p));
  v.SetU8(106, static_cast<uint8_t>(c));
  size_t at = 108;
  for (size_t i = 0; i < n; ++i, at += 2) v.SetBe16(at, r.host_name[i]);
  for (size_t i = 0; i < p; ++i, at += 16) {
    v.SetBe32(at, r.properties[i].id);
    v.SetU8(at + 4, r.properties[i].type);
    v.SetBe64(at + 8, static_cast<uint64_t>(r.properties[i].value));
  }
  for (size_t i = 0; i < c; ++i, at += 8) {
    v.SetBe32(at, r.contexts[i].first);
    v.SetBe32(at + 4, r.contexts[i].second);
  }
  // This must come last, because the sum covers the header as well as the body.
  v.SetBe32(8 + body, Crc32(out.data(), 8 + body));
  return out;
}

rex::Result<SessionRecord> DecodeSessionRecord(rex::ByteView v) {
  // With at least 112 bytes present, the reads at fixed offsets below stay inside the view.
  if (v.size() < 8 + kFixedBody + 4) return (Bad(fmt::format("{} bytes is too short", v.size())));
  if (v.size() > kRegistryMaxFileSize) return (Bad(fmt::format("{} bytes is too long", v.size())));
  if (v.Be32(0) != kSessionFileMagic) return (Bad("not a session file"));
  if (v.Be16(4) != kSessionFileVersion) return (Bad(fmt::format("version {}", v.Be16(4))));
  size_t body = v.Be16(6);
  // This equality also puts the CRC word at the very end of the view, so the next line cannot read
  // past it.
  if (8 + body + 4 != v.size()) return (Bad("length does not match the file (cut short?)"));
  if (Crc32(v.data(), 8 + body) != v.Be32(8 + body)) return (Bad("CRC mismatch"));
  size_t n = v.U8(104), p = v.U8(105), c = v.U8(106);
  if (n > kMaxRecordNameUnits || p > kMaxRecordProperties || c > kMaxRecordContexts || v.U8(107) != 0) {
    return (Bad("counts out of range"));
  }
  // Once the counts account for the body exactly, the three loops below end right at the CRC and
  // need no bounds checks of their own.
  if (body != kFixedBody + 2 * n + 16 * p + 8 * c) return (Bad("body length does not match its counts"));
  SessionRecord r;
  v.Copy(8, r.id.bytes, 8);
  v.Copy(16, r.host.bytes, 36);
  v.Copy(52, r.key.bytes, 16);
  r.flags = v.Be32(68);
  r.public_slots = v.Be32(72);
  r.private_slots = v.Be32(76);
  r.filled_public = v.Be32(80);
  r.filled_private = v.Be32(84);
  r.host_xuid = v.Be64(88);
  r.written_at_ms = v.Be64(96);
  if (r.public_slots > kMaxRecordSlots || r.private_slots > kMaxRecordSlots || r.filled_public > r.public_slots ||
      r.filled_private > r.private_slots) {
    return (Bad("slot counts out of range"));
  }
  if (!net::IsUsableXnAddr(r.host)) return (Bad("the host address is not usable"));
  // A console connects only to a host whose address names its link key (link_keys.h): a record
  // without one (of an older build) names a host that no console can join.
  if (!net::LinkKeyPrintOf(r.host)) return (Bad("the host address names no link key"));
  if (r.host_xuid == 0) return (Bad("no host XUID"));
  size_t at = 108;
  for (size_t i = 0; i < n; ++i, at += 2) {
    char16_t u = static_cast<char16_t>(v.Be16(at));
    if (u == 0) return (Bad("a zero inside the host name"));
    r.host_name.push_back(u);
  }
  for (size_t i = 0; i < p; ++i, at += 16) {
    SessionRecord::Property prop;
    prop.id = v.Be32(at);
    prop.type = v.U8(at + 4);
    prop.value = static_cast<int64_t>(v.Be64(at + 8));
    // The id's top nibble must repeat the type: 0x10000005 goes with type 1 and 0x20000001 with
    // type 2. Nonzero padding is refused because it would be lost when the record is encoded
    // again.
    if ((prop.type != 1 && prop.type != 2) || prop.type != (prop.id >> 28) || v.U8(at + 5) || v.U8(at + 6) ||
        v.U8(at + 7)) {
      return (Bad(fmt::format("property {:#x} has a bad type", prop.id)));
    }
    // A 32-bit value has to arrive sign-extended: -3 is stored as 0xFFFFFFFFFFFFFFFD, while
    // 0x00000000FFFFFFFD reads as 4294967293 and is refused.
    if (prop.type == 1 && (prop.value < INT32_MIN || prop.value > INT32_MAX)) {
      return (Bad(fmt::format("property {:#x} does not fit 32 bits", prop.id)));
    }
    r.properties.push_back(prop);
  }
  for (size_t i = 0; i < c; ++i, at += 8) r.contexts.emplace_back(v.Be32(at), v.Be32(at + 4));
  return r;
}

// --- the registry and its worker ------------------------------------------------------------------

SessionRegistry::SessionRegistry(std::string folder, std::function<uint64_t()> wall_ms)
    : folder_(folder.empty() ? DefaultRegistryFolder() : std::move(folder)), wall_ms_(std::move(wall_ms)) {
  // The thread starts in the body, after the members it uses are built. The constructor does not
  // wait for the folder check; callers learn its outcome from Checked and Usable.
  worker_ = std::thread([this] { Run(); });
  Post([this](Job& job) {
    Prepare();
    job.ok = usable_.load();
  });
}

SessionRegistry::~SessionRegistry() {
  // Removal goes through the queue so that it runs after publishes still waiting there; otherwise
  // one of them could put a file back.
  Post([this](Job&) {
    for (const auto& name : published_) RemoveFile(name);
    published_.clear();
  });
  {
    // The flag is set under the lock so that the worker cannot test it, miss the change and then
    // sleep through the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
  // The descriptor may be closed only after the join, since jobs use it until the worker ends.
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

uint64_t SessionRegistry::Now() const {
  if (wall_ms_) return wall_ms_();
  using namespace std::chrono;
  // Other processes compare these times with their own, so this has to be wall time; a steady
  // clock has no epoch they would share.
  return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

SessionRegistry::Ticket SessionRegistry::Post(std::function<void(Job&)> work) {
  // The queue and the caller share the job, so a caller may drop its ticket without harming the
  // work.
  auto ticket = std::make_shared<Job>();
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(ticket, std::move(work));
  }
  wake_.notify_one();
  return ticket;
}

void SessionRegistry::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, and everything given was done
    auto [ticket, work] = std::move(queue_.front());
    queue_.pop_front();
    // Counts the job that has left the queue but is not finished; without it WaitIdle would see an
    // empty queue and return too early.
    ++running_;
    lock.unlock();
    work(*ticket);
    // The release store publishes ok and found: a caller that reads done as true with acquire
    // order may then read both without the lock.
    ticket->done.store(true, std::memory_order_release);
    lock.lock();
    --running_;
    idle_.notify_all();
  }
}

bool SessionRegistry::WaitIdle(uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return queue_.empty() && running_ == 0; });
}

void SessionRegistry::Prepare() {
  if (folder_.empty()) {
    rex::log::Warning(kXam, "no folder for the online sessions: neither XDG_STATE_HOME nor HOME names a folder of "
                      "this user's own, and a shared one is not used: online play is off (--net.live_dir names one)");
  } else if (!MakeFolders(folder_)) {
    rex::log::Warning(kXam, "the online-session folder {} cannot be made (errno {}): online play is off", folder_, errno);
  } else {
    // Later calls work relative to this descriptor, so they stay with the same folder even if its
    // path is renamed or replaced.
    dir_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When only the access check fails, the descriptor stays open: WriteFile then refuses to work,
    // but ScanFolder can still read the folder.
    if (dir_fd_ < 0 || ::faccessat(dir_fd_, ".", W_OK | X_OK, 0) != 0) {
      rex::log::Warning(kXam, "the online-session folder {} is not writable: online play is off", folder_);
    } else {
      usable_.store(true);
    }
  }
  // Set after usable_, so whoever sees Checked turn true also sees the final answer of Usable.
  checked_.store(true);
}

SessionRegistry::Ticket SessionRegistry::Publish(const SessionRecord& record) {
  return Post([this, copy = record](Job& job) mutable {
    // The time is taken when the job runs, so waiting in the queue does not age the record.
    copy.written_at_ms = Now();
    WriteFile(copy, job);
  });
}

SessionRegistry::Ticket SessionRegistry::Withdraw(const net::XnKid& id) {
  std::string name = SessionFileName(id);
  return Post([this, name](Job& job) {
    RemoveFile(name);
    published_.erase(name);
    // Success here means the job ran; a file that was already gone counts as withdrawn too.
    job.ok = true;
  });
}

SessionRegistry::Ticket SessionRegistry::Scan() {
  return Post([this](Job& job) { ScanFolder(job); });
}

void SessionRegistry::WriteFile(const SessionRecord& record, Job& job) {
  if (dir_fd_ < 0 || !usable_.load()) return;
  std::string name = SessionFileName(record.id);
  // The leading dot makes ScanFolder pass over the unfinished file, and the process id keeps
  // processes with different ids from writing to the same one.
  std::string temp = fmt::format(".{}.{}.tmp", name, ::getpid());
  std::vector<uint8_t> bytes = EncodeSessionRecord(record);
  int fd = ::openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    rex::log::Warning(kXam, "session file {} cannot be written (errno {})", name, errno);
    return;
  }
  size_t done = 0;
  // A write may take just part of the bytes or be interrupted by a signal, so it is repeated until
  // the whole record is out or a real error stops it.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that after a crash the final name does not stand for
  // contents that were not yet on disk.
  bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  // The rename replaces the old file in one step: a reader opens either the old record or the new
  // one, not a mixture.
  if (!ok || ::renameat(dir_fd_, temp.c_str(), dir_fd_, name.c_str()) != 0) {
    rex::log::Warning(kXam, "session file {} was not replaced (errno {})", name, errno);
    ::unlinkat(dir_fd_, temp.c_str(), 0);
    return;
  }
  published_.insert(name);
  job.ok = true;
}

void SessionRegistry::RemoveFile(const std::string& name) {
  if (dir_fd_ >= 0) ::unlinkat(dir_fd_, name.c_str(), 0);
}

void SessionRegistry::ScanFolder(Job& job) {
  if (dir_fd_ < 0) return;
  // A fresh descriptor is opened because closedir closes the one it was given, and dir_fd_ must
  // outlive the scan.
  int fd = ::openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return;
  }
  uint64_t now = Now();
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || name.size() <= std::strlen(kSuffix) ||
        name.compare(name.size() - std::strlen(kSuffix), std::string::npos, kSuffix) != 0) {
      continue;
    }
    if (names.size() >= kRegistryMaxNamesPerScan) {
      rex::log::Warning(kXam, "more than {} session files in {}; the rest are not looked at", kRegistryMaxNamesPerScan,
                        folder_);
      break;
    }
    names.push_back(std::move(name));
  }
  ::closedir(dir);
  if (names.size() > kRegistryMaxFilesPerScan) {
    // More than one scan reads: the files written last come first, those of hosts that rewrite
    // them before those that nobody rewrites.
    const int64_t real_now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count();
    // File times come from the real clock, so they are measured against it and not against Now,
    // which a caller may have replaced.
    std::vector<std::pair<uint64_t, std::string>> by_age;
    for (auto& name : names) {
      struct stat st {};
      // A file that cannot be examined, perhaps because it was just removed, keeps the largest age
      // and sorts last.
      uint64_t age = UINT64_MAX;
      if (::fstatat(dir_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const int64_t t = st.st_mtim.tv_sec;
        // Distance counts in both directions, so a file dated an hour ahead gets 3600 and ranks
        // behind one written 5 s ago instead of leading the list.
        age = static_cast<uint64_t>(t > real_now ? t - real_now : real_now - t);
      }
      by_age.emplace_back(age, std::move(name));
    }
    std::stable_sort(by_age.begin(), by_age.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rex::log::Warning(kXam, "{} session files in {}; the {} written last are read", by_age.size(), folder_,
                      kRegistryMaxFilesPerScan);
    by_age.resize(kRegistryMaxFilesPerScan);
    names.clear();
    for (auto& [age, name] : by_age) names.push_back(std::move(name));
  }
  std::vector<std::pair<uint64_t, SessionRecord>> found;  // with the distance of its time from now
  for (const std::string& name : names) {
    auto bad = [&](const std::string& why) {
      // A name stays in the set for the registry's life, so periodic scans do not fill the log
      // with the same file.
      if (logged_bad_.insert(name).second) rex::log::Warning(kXam, "session file {} skipped: {}", name, why);
    };
    // O_NONBLOCK keeps a named pipe from hanging the worker in open. The type and size are then
    // checked on the open descriptor, so a swap of the name cannot change what was checked.
    int f = ::openat(dir_fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) {
      // A file that vanished since the listing is normal, as its host may have withdrawn it, and
      // is not logged.
      if (errno != ENOENT) bad(errno == ELOOP ? "a link" : fmt::format("cannot be opened (errno {})", errno));
      continue;
    }
    struct stat st {};
    if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(f);
      bad("not a regular file");
      continue;
    }
    if (st.st_size > static_cast<off_t>(kRegistryMaxFileSize)) {
      ::close(f);
      bad(fmt::format("{} bytes is too long", st.st_size));
      continue;
    }
    // The spare byte reveals a file that grew after fstat: the extra byte is read too, and the
    // decoder's length check refuses the result.
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(f, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(f);
    auto record = DecodeSessionRecord(rex::ByteView(bytes.data(), got));
    if (!record) {
      bad(record.error().message);
      continue;
    }
    const uint64_t written = record->written_at_ms;
    // The comparison comes first because the subtraction is unsigned and would wrap. With a limit
    // of 30000 ms, an age of 30000 is kept and 30001 is skipped.
    if (now >= written && now - written > kRegistryStaleMs) continue;  // its host is gone
    if (written > now && written - now > kRegistryAheadMs) {
      // No clock this far off rewrites a file: such a record would never go stale.
      bad(fmt::format("dated {} s ahead of this machine's clock", (written - now) / 1000));
      continue;
    }
    found.emplace_back(now >= written ? now - written : written - now, std::move(*record));
  }
  // The freshest first: hosts that are rewriting their files come before those that are gone.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [age, record] : found) job.found.push_back(std::move(record));
  job.ok = true;
}

}  // namespace platform::xam
