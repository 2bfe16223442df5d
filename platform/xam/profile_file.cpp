#include "platform/xam/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/xam/xam_constants.h"
#include "platform/xam/xam_log.h"
#include "rex/base/byte_order.h"
#include "rex/base/file_read.h"
#include "rex/files/posix_file_api.h"
#include "rex/kernel/kernel.h"

namespace platform::xam {
namespace {

rex::unexpected<rex::Error> Bad(std::string why) {
  return rex::MakeError(rex::ErrorKind::kInvalidArgument, std::move(why));
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::string ErrnoText(int e) { return std::strerror(e); }

}  // namespace

rex::Result<std::vector<uint8_t>> ParseProfileRecord(std::span<const uint8_t> file, uint16_t kind) {
  const rex::ByteView v(file);
  if (file.size() < kProfileHeaderSize) return Bad(fmt::format("{} bytes, shorter than the header", file.size()));
  if (file.size() > kProfileFileMaxSize) return Bad(fmt::format("{} bytes, larger than a profile file", file.size()));
  if (v.Le32(0) != kProfileFileMagic) return Bad("not a profile file");
  if (v.Le16(4) != kProfileFileVersion) return Bad(fmt::format("format version {}", v.Le16(4)));
  if (v.Le16(6) != kind) return Bad(fmt::format("a record of kind {}, not {}", v.Le16(6), kind));
  const uint32_t length = v.Le32(8);
  if (length != file.size() - kProfileHeaderSize) {
    return Bad(fmt::format("payload length {} in a file of {} bytes", length, file.size()));
  }
  std::span<const uint8_t> payload = file.subspan(kProfileHeaderSize, length);
  if (Crc32(payload) != v.Le32(12)) return Bad("CRC mismatch");
  return std::vector<uint8_t>(payload.begin(), payload.end());
}

std::vector<uint8_t> EncodeProfileRecord(uint16_t kind, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out(kProfileHeaderSize + payload.size());
  rex::StoreLe32(out.data(), kProfileFileMagic);
  rex::StoreLe16(out.data() + 4, kProfileFileVersion);
  rex::StoreLe16(out.data() + 6, kind);
  rex::StoreLe32(out.data() + 8, static_cast<uint32_t>(payload.size()));
  rex::StoreLe32(out.data() + 12, Crc32(payload));
  if (!payload.empty()) std::memcpy(out.data() + kProfileHeaderSize, payload.data(), payload.size());
  return out;
}

rex::Result<Identity> ParseIdentityFile(std::span<const uint8_t> file) {
  auto payload = ParseProfileRecord(file, kProfileKindIdentity);
  if (!payload) return rex::unexpected<rex::Error>(payload.error());
  const rex::ByteView v(payload->data(), payload->size());
  if (v.size() < 9) return Bad("identity shorter than its fixed part");
  Identity id;
  id.xuid = v.Le64(0);
  const uint32_t n = v.U8(8);
  if (n == 0 || n > 15) return Bad(fmt::format("gamertag length {}", n));
  if (v.size() != 9 + n) return Bad(fmt::format("identity of {} bytes for a gamertag of {}", v.size(), n));
  id.name.assign(reinterpret_cast<const char*>(payload->data() + 9), n);
  if (!IsValidGamertag(id.name)) return Bad("gamertag with characters outside printable ASCII");
  if (id.xuid == 0) return Bad("XUID 0");
  return id;
}

std::vector<uint8_t> EncodeIdentityFile(const Identity& identity) {
  const size_t n = std::min<size_t>(identity.name.size(), 15);
  std::vector<uint8_t> payload(9 + n);
  rex::StoreLe64(payload.data(), identity.xuid);
  payload[8] = static_cast<uint8_t>(n);
  std::memcpy(payload.data() + 9, identity.name.data(), n);
  return EncodeProfileRecord(kProfileKindIdentity, payload);
}

namespace {

// The payload's count and its records of `record_size` bytes; an error when they do not fill it.
rex::Result<uint32_t> RecordCount(const rex::ByteView& v, uint32_t record_size, uint32_t limit, const char* what) {
  if (v.size() < 4) return Bad(fmt::format("{} shorter than its count", what));
  const uint32_t n = v.Le32(0);
  if (n > limit) return Bad(fmt::format("{} {} records, more than {}", what, n, limit));
  if (v.size() != 4 + uint64_t{n} * record_size) {
    return Bad(fmt::format("{} of {} bytes for {} records", what, v.size(), n));
  }
  return n;
}

}  // namespace

rex::Result<std::map<uint32_t, UserProperty>> ParseSettingsFile(std::span<const uint8_t> file) {
  auto payload = ParseProfileRecord(file, kProfileKindSettings);
  if (!payload) return rex::unexpected<rex::Error>(payload.error());
  const rex::ByteView v(payload->data(), payload->size());
  auto n = RecordCount(v, kProfileSettingRecordSize, kMaxStoredProfileSettings, "settings");
  if (!n) return rex::unexpected<rex::Error>(n.error());
  std::map<uint32_t, UserProperty> out;
  for (uint32_t i = 0; i < *n; ++i) {
    const size_t at = 4 + size_t{i} * kProfileSettingRecordSize;
    UserProperty p;
    p.id = v.Le32(at);
    const uint32_t type = v.Le32(at + 4);
    if (type != kPropertyInt32) return Bad(fmt::format("setting {:#x} of data type {}", p.id, type));
    p.type = kPropertyInt32;
    p.value = static_cast<int32_t>(v.Le32(at + 8));
    if (!out.emplace(p.id, p).second) return Bad(fmt::format("setting {:#x} twice", p.id));
  }
  return out;
}

std::vector<uint8_t> EncodeSettingsFile(const std::map<uint32_t, UserProperty>& settings) {
  std::vector<uint8_t> payload(4);
  uint32_t n = 0;
  for (const auto& [id, p] : settings) {
    if (p.type != kPropertyInt32 || n == kMaxStoredProfileSettings) continue;
    uint8_t r[kProfileSettingRecordSize];
    rex::StoreLe32(r, id);
    rex::StoreLe32(r + 4, kPropertyInt32);
    rex::StoreLe32(r + 8, static_cast<uint32_t>(static_cast<int32_t>(p.value)));
    payload.insert(payload.end(), r, r + sizeof r);
    ++n;
  }
  rex::StoreLe32(payload.data(), n);
  return EncodeProfileRecord(kProfileKindSettings, payload);
}

rex::Result<std::vector<HeldAward>> ParseAwardsFile(std::span<const uint8_t> file) {
  auto payload = ParseProfileRecord(file, kProfileKindAwards);
  if (!payload) return rex::unexpected<rex::Error>(payload.error());
  const rex::ByteView v(payload->data(), payload->size());
  auto n = RecordCount(v, kAwardRecordFileSize, kMaxStoredAwards, "awards");
  if (!n) return rex::unexpected<rex::Error>(n.error());
  std::vector<HeldAward> out;
  out.reserve(*n);
  std::set<std::pair<uint64_t, uint32_t>> seen;
  for (uint32_t i = 0; i < *n; ++i) {
    const size_t at = 4 + size_t{i} * kAwardRecordFileSize;
    const HeldAward a{v.Le64(at), v.Le32(at + 8)};
    if (a.xuid == 0) return Bad("an award of XUID 0");
    if (!seen.emplace(a.xuid, a.award_id).second) return Bad(fmt::format("award {} of {:#x} twice", a.award_id, a.xuid));
    out.push_back(a);
  }
  return out;
}

std::vector<uint8_t> EncodeAwardsFile(const std::vector<HeldAward>& awards) {
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(awards.size(), kMaxStoredAwards));
  std::vector<uint8_t> payload(4 + size_t{n} * kAwardRecordFileSize);
  rex::StoreLe32(payload.data(), n);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* r = payload.data() + 4 + size_t{i} * kAwardRecordFileSize;
    rex::StoreLe64(r, awards[i].xuid);
    rex::StoreLe32(r + 8, awards[i].award_id);
  }
  return EncodeProfileRecord(kProfileKindAwards, payload);
}

bool MakePrivateFolders(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// A file of its own beside `path`, made with O_EXCL (mode 0600) under a name no other writer
// takes: two programs writing one file at once each write their own.
int OpenOwnTemporary(const std::string& path, std::string* temp) {
  static std::atomic<uint32_t> counter{0};
  const size_t slash = path.find_last_of('/');
  const std::string folder = path.substr(0, slash + 1);
  const std::string name = path.substr(slash + 1);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    const uint32_t nonce = static_cast<uint32_t>(::getpid()) * 2654435761u +
                           counter.fetch_add(1, std::memory_order_relaxed) * 40503u +
                           static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    *temp = folder + rex::files::TemporaryFileName(name, nonce);
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

void SyncFolderOf(const std::string& path) {
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Writes the bytes into a temporary file of its own beside `path` and syncs it; its name, or
// the error.
rex::Result<std::string> WriteOwnTemporary(const std::string& path, std::span<const uint8_t> bytes) {
  std::string temp;
  const int fd = OpenOwnTemporary(path, &temp);
  if (fd < 0) {
    return rex::MakeError(rex::ErrorKind::kIo, fmt::format("cannot create a file beside {}: {}", path, ErrnoText(errno)));
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  const int saved = done == bytes.size() ? errno : (errno != 0 ? errno : ENOSPC);
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return rex::MakeError(rex::ErrorKind::kIo, fmt::format("cannot write {}: {}", path, ErrnoText(saved)));
  }
  return temp;
}

}  // namespace

rex::Result<void> WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  auto temp = WriteOwnTemporary(path, bytes);
  if (!temp) return rex::unexpected(temp.error());
  if (::rename(temp->c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp->c_str());
    return rex::MakeError(rex::ErrorKind::kIo, fmt::format("cannot write {}: {}", path, ErrnoText(e)));
  }
  // The rename itself is made durable by syncing the folder (best effort).
  SyncFolderOf(path);
  return {};
}

rex::Result<bool> CreateFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  auto temp = WriteOwnTemporary(path, bytes);
  if (!temp) return rex::unexpected(temp.error());
  // A link never replaces: of two programs making the file, one makes it.
  bool made = ::link(temp->c_str(), path.c_str()) == 0;
  int e = made ? 0 : errno;
  if (!made && e != EEXIST) {
    // A file system without links: nothing there yet is checked, then the rename.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      e = EEXIST;
    } else if (::rename(temp->c_str(), path.c_str()) == 0) {
      made = true;
      e = 0;
    } else {
      e = errno;
    }
  }
  ::unlink(temp->c_str());
  if (made) {
    SyncFolderOf(path);
    return true;
  }
  if (e == EEXIST) return false;
  return rex::MakeError(rex::ErrorKind::kIo, fmt::format("cannot write {}: {}", path, ErrnoText(e)));
}

rex::Result<std::vector<uint8_t>> ReadFileBounded(const std::string& path, uint32_t limit) {
  // The user folder's small files are the program's own: a link in one's place is not one it
  // made, and counts as damage. The read itself neither blocks (a FIFO) nor streams without end
  // (a device): only a regular file is read.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return rex::MakeError(rex::ErrorKind::kUnsupported, fmt::format("{} is a symbolic link, not a regular file", path));
  }
  auto bytes = rex::ReadRegularFile(path, limit);
  if (bytes) return bytes;
  const rex::Error& e = bytes.error();
  if (e.kind == rex::ErrorKind::kUnsupported || e.kind == rex::ErrorKind::kInvalidArgument) {
    return rex::MakeError(e.kind, fmt::format("{} {}", path, e.message));
  }
  return rex::MakeError(e.kind, fmt::format("cannot read {}: {}", path, e.message));
}

Identity MakeRandomIdentity() {
  uint8_t random[8] = {};
  if (rex::kernel::NetDll_DAzaRandom(random, sizeof random) != 0) {
    // No random source: the clock still tells two runs apart.
    const uint64_t t = rex::kernel::KeQueryPerformanceCounter();
    std::memcpy(random, &t, 8);
  }
  Identity id;
  id.xuid = kDerivedXuidBase | (rex::LoadLe64(random) & 0x0000FFFFFFFFFFFFull);
  if ((id.xuid & 0x0000FFFFFFFFFFFFull) == 0) id.xuid |= 1;
  // The name the player sees as the default in --help; the XUID tells two players apart.
  id.name = kDefaultUserName;
  return id;
}

bool SetAside(const std::string& path, std::string_view what, std::string_view why) {
  const std::string bad = path + ".bad";
  if (std::filesystem::is_directory(std::filesystem::symlink_status(bad))) {
    std::error_code ignored;
    std::filesystem::remove_all(bad, ignored);
  }
  if (::rename(path.c_str(), bad.c_str()) == 0) {
    rex::log::Warning(kXam, "the {} {} {}: it is kept as {}", what, path, why, bad);
    return true;
  }
  rex::log::Warning(kXam, "the {} {} {}, and it cannot be kept aside: {}", what, path, why, ErrnoText(errno));
  return false;
}

namespace {

// The profile folder's lock, held while the identity is read or made, so that two programs
// started together on one user folder take one identity. -1 without one (after a bounded wait).
int LockProfileFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  for (uint32_t waited = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; waited += kProfileLockPollMs) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kProfileLockWaitMs) {
      rex::log::Warning(kXam, "the user folder {} stays locked by another program; the identity is read without the "
                        "lock", folder);
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kProfileLockPollMs));
  }
  return fd;
}

}  // namespace

namespace {

// Whether the profile folder `folder` of the saves of `xuid` can be the identity's: the XUID is
// one the program makes for an identity, and not one that follows from a name (the XUID of the
// default name, or of the name its player record keeps: a player started with a name of its
// own). Only a folder whose player record is sound can tell: one without (made before the
// records were kept, its record removed or damaged) may be a named player's, and is never taken;
// `*unsure` then says why.
bool CanBeIdentitys(const std::string& folder, uint64_t xuid, std::string* unsure) {
  if ((xuid & kXuidBaseMask) != kDerivedXuidBase) return false;
  if (xuid == Users::XuidFromName(kDefaultUserName)) return false;
  auto file = ReadFileBounded(folder + "/" + kContentPlayerFile, kProfileFileMaxSize);
  if (!file) {
    *unsure = file.error().kind == rex::ErrorKind::kNotFound ? std::string("it has no player record")
                                                             : file.error().message;
    return false;
  }
  auto player = ParseIdentityFile(*file);
  if (!player) {
    *unsure = fmt::format("its player record is damaged ({})", player.error().message);
    return false;
  }
  if (player->xuid != xuid) {
    *unsure = fmt::format("its player record names the XUID {:016X}", player->xuid);
    return false;
  }
  return Users::XuidFromName(player->name) != xuid;
}

}  // namespace

std::optional<uint64_t> RecoverIdentityXuid(const std::string& user_root) {
  // The player's packages are kept under content/<XUID>/; those of players whose XUID follows
  // from their name are another player's.
  const std::string content = user_root + "/" + kContentFolder;
  std::error_code error;
  std::vector<uint64_t> candidates;
  for (const auto& entry : std::filesystem::directory_iterator(content, error)) {
    if (candidates.size() > kMaxPackagesListed) break;
    const std::string name = entry.path().filename().string();
    if (name.size() != 16 || !entry.is_directory(error)) continue;
    uint64_t xuid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), xuid, 16);
    if (ec != std::errc() || end != name.data() + name.size() || xuid == 0) continue;
    std::string unsure;
    if (CanBeIdentitys(entry.path().string(), xuid, &unsure)) {
      candidates.push_back(xuid);
    } else if (!unsure.empty()) {
      rex::log::Warning(kXam, "the saves in {} are not taken for the player identity ({}); the folder stays as it is",
                        entry.path().string(), unsure);
    }
  }
  if (candidates.size() == 1) return candidates.front();
  if (candidates.size() > 1) {
    std::sort(candidates.begin(), candidates.end());
    std::string list;
    for (uint64_t xuid : candidates) list += fmt::format("{}{:016X}", list.empty() ? "" : ", ", xuid);
    rex::log::Warning(kXam, "the user folder {} holds the saves of {} players that may be this one ({}): none is "
                      "taken, and every folder is kept", user_root, candidates.size(), list);
  }
  return std::nullopt;
}

Identity LoadOrCreateIdentity(const std::string& user_root) {
  if (user_root.empty()) return MakeRandomIdentity();
  const std::string folder = user_root + "/profile";
  const std::string path = folder + "/identity";
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) SetAside(folder, "profile folder", "is not a folder");
  const bool have_folder = MakePrivateFolders(folder);
  const int folder_errno = errno;
  const int lock = have_folder ? LockProfileFolder(folder) : -1;
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock};

  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto file = ReadFileBounded(path, kProfileFileMaxSize); file) {
      auto id = ParseIdentityFile(*file);
      if (id) return *id;
      SetAside(path, "player identity", fmt::format("is damaged ({})", id.error().message));
    } else if (file.error().kind != rex::ErrorKind::kNotFound) {
      SetAside(path, "player identity", fmt::format("cannot be read ({})", file.error().message));
    }
    // No sound identity: the player's saves name the XUID to keep; else a new player.
    Identity made = MakeRandomIdentity();
    if (const std::optional<uint64_t> xuid = RecoverIdentityXuid(user_root)) {
      made.xuid = *xuid;
      rex::log::Warning(kXam, "the player identity is made again with the XUID of the saves in {}/{}/{:016X}",
                        user_root, kContentFolder, *xuid);
    }
    if (!have_folder) {
      rex::log::Error(kXam, "the user folder {} cannot be made ({}); the player identity is kept in memory only", folder,
                      ErrnoText(folder_errno));
      return made;
    }
    auto created = CreateFileAtomically(path, EncodeIdentityFile(made));
    if (!created) {
      rex::log::Error(kXam, "{}; the player identity is kept in memory only", created.error().message);
      return made;
    }
    if (*created) return made;
    // Another program made it first: its identity is the one (read again).
  }
  rex::log::Error(kXam, "the player identity {} keeps changing; this run's is kept in memory only", path);
  return MakeRandomIdentity();
}

}  // namespace platform::xam
