#include "launcher/title_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace launcher {
namespace {

constexpr int kMaxCopyDepth = 256;

struct Dir {
  DIR* d = nullptr;
  ~Dir() {
    if (d) closedir(d);
  }
};

// A descriptor closed at the end of its scope (an allocation may throw while it is open),
// unless Close() closed it first.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  int Close() { return close(std::exchange(fd, -1)); }
};

// The entry's type from the listing (a type the listing does not know is looked up
// without following links; DT_UNKNOWN, with errno set, when that fails).
unsigned EntryType(DIR* dir, const dirent* ent) {
  if (ent->d_type != DT_UNKNOWN) return ent->d_type;
  struct stat st;
  if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISREG(st.st_mode)) return DT_REG;
  if (S_ISFIFO(st.st_mode)) return DT_FIFO;
  if (S_ISSOCK(st.st_mode)) return DT_SOCK;
  return S_ISBLK(st.st_mode) ? DT_BLK : DT_CHR;
}

bool IsDotName(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

DIR* OpenListing(const fs::path& folder, bool follow_link) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd = open(folder.c_str(), flags);
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  if (!d) {
    int e = errno;
    close(fd);
    errno = e;
  }
  return d;
}

// Copies `length` bytes at `offset` of `in` to the same offset of `out`; 0 or an errno value.
// A source that ends early stops the copy there.
int CopyRange(int in, int out, off_t offset, off_t length) {
  off_t in_at = offset, out_at = offset;
  const off_t end = offset + length;
  bool fallback = false;
  std::vector<char> buffer;
  while (in_at < end) {
    const size_t want = static_cast<size_t>(std::min<off_t>(end - in_at, off_t{1} << 30));
    ssize_t n;
    if (!fallback) {
      n = copy_file_range(in, &in_at, out, &out_at, want, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        fallback = true;
        continue;
      }
    } else {
      if (buffer.empty()) buffer.resize(1 << 20);
      n = pread(in, buffer.data(), std::min(want, buffer.size()), in_at);
      if (n > 0) {
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = pwrite(out, buffer.data() + done, static_cast<size_t>(n - done), out_at + done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) return w < 0 ? errno : EIO;
          done += w;
        }
        in_at += n;
        out_at += n;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
  }
  return 0;
}

// Copies one regular file as it was when opened: its data, with its holes kept as holes (a
// sparse file takes no more room in the copy), and its mode. The size copied goes to
// `copied`; returns 0 or an errno value.
int CopyFileBytes(const fs::path& from, const fs::path& to, uint64_t& copied) {
  const Descriptor in{open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (in.fd < 0) return errno;
  struct stat st;
  if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return errno ? errno : EINVAL;
  Descriptor out{open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777)};
  if (out.fd < 0) return errno;
  int err = 0;
  const off_t size = st.st_size;
  // The data runs between the holes; a file system that knows no holes is one run.
  for (off_t at = 0; at < size && !err;) {
    off_t data = lseek(in.fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole from here on
      data = at;
    }
    if (data >= size) break;
    off_t hole = lseek(in.fd, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (hole <= data) hole = size;
    err = CopyRange(in.fd, out.fd, data, hole - data);
    at = hole;
  }
  // The size, holes at the end included.
  if (!err && ftruncate(out.fd, size) != 0) err = errno;
  if (!err && fchmod(out.fd, st.st_mode & 07777) != 0) err = errno;
  if (out.Close() != 0 && !err) err = errno;
  copied = err ? 0 : static_cast<uint64_t>(size);
  return err;
}

Outcome<FolderStats> CopyTree(const fs::path& source, const fs::path& destination, int depth) {
  if (auto ec = CreateFolderTree(destination)) {
    return Failure{fmt::format("Failed to create destination {}: {}", PathText(destination),
                               ErrorText(ec))};
  }
  auto read_failure = [&](int e) {
    return Failure{fmt::format("Failed to read source {}: {}", PathText(source), OsErrorText(e))};
  };
  if (depth >= kMaxCopyDepth) {
    return Failure{fmt::format("{} lies more than {} folders deep; the import copies folders at most {} deep.",
                               PathText(source), kMaxCopyDepth, kMaxCopyDepth)};
  }
  Dir dir{OpenListing(source, depth == 0)};
  if (!dir.d) return read_failure(errno);
  FolderStats stats;
  while (true) {
    errno = 0;
    dirent* ent = readdir(dir.d);
    if (!ent) {
      if (errno != 0) return Failure{"Directory entry error: " + OsErrorText(errno)};
      break;
    }
    if (IsDotName(ent->d_name)) continue;
    fs::path from = source / ent->d_name;
    fs::path to = destination / ent->d_name;
    unsigned type = EntryType(dir.d, ent);
    if (type == DT_DIR) {
      auto sub = CopyTree(from, to, depth + 1);
      if (!sub) return sub;
      stats.files += sub->files;
      AddSaturating(stats.bytes, sub->bytes);
    } else if (type == DT_REG) {
      uint64_t copied = 0;
      if (int e = CopyFileBytes(from, to, copied)) {
        return Failure{fmt::format("Failed to copy {} -> {}: {}", PathText(from), PathText(to),
                                   OsErrorText(e))};
      }
      stats.files += 1;
      AddSaturating(stats.bytes, copied);
    } else if (type == DT_LNK) {
      // Never followed, and not left out either: a copy without it would not be the title.
      return Failure{fmt::format("{} is a link; the import copies only files and folders: put the file or "
                                 "folder it points to in its place.",
                                 PathText(from))};
    } else if (type == DT_UNKNOWN) {
      return Failure{fmt::format("Failed to read source {}: {}", PathText(from), OsErrorText(errno ? errno : EIO))};
    } else {
      // FIFOs, sockets and devices are never opened.
      return Failure{fmt::format("{} is neither a file nor a folder; the import copies only files and folders.",
                                 PathText(from))};
    }
  }
  return stats;
}

bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 character starting at `i`; returns its length, or 0 when invalid.
size_t DecodeAt(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

// Components that count for path equality: empty names and "." after the first go.
std::vector<std::string> PathComponents(const fs::path& p) {
  std::vector<std::string> out;
  for (const fs::path& part : p) {
    const std::string& s = part.native();
    if (s.empty()) continue;
    if (s == "." && !out.empty()) continue;
    out.push_back(s);
  }
  return out;
}

// Whether `inner` is `outer` or lies below it, by resolved paths.
bool IsSameOrInside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec1, ec2;
  fs::path a = fs::weakly_canonical(inner, ec1);
  fs::path b = fs::weakly_canonical(outer, ec2);
  if (ec1 || ec2) return false;
  auto ia = PathComponents(a), ib = PathComponents(b);
  if (ia.size() < ib.size()) return false;
  for (size_t i = 0; i < ib.size(); ++i) {
    if (ia[i] != ib[i]) return false;
  }
  return true;
}

}  // namespace

std::string TrimUnicodeWhiteSpace(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    char32_t cp;
    size_t len = DecodeAt(text, begin, cp);
    if (len == 0 || !IsWhiteSpace(cp)) break;
    begin += len;
  }
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    char32_t cp;
    size_t len = DecodeAt(text, start, cp);
    if (len == 0 || start + len != end || !IsWhiteSpace(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

ValidationResult EmptyPathResult() {
  ValidationResult r;
  r.message = kEmptyPathMessage;
  return r;
}

std::optional<fs::path> ResolveGameDataDir(const fs::path& folder) {
  if (!IsFolder(folder)) return std::nullopt;
  if (IsRegularFile(folder / kTitleImageName)) return folder;
  fs::path nested = folder / kUnpackedName;
  if (IsRegularFile(nested / kTitleImageName)) return nested;
  return std::nullopt;
}

FolderStats MeasureFolder(const fs::path& folder) {
  FolderStats stats;
  std::vector<fs::path> work{folder};
  bool first = true;
  while (!work.empty()) {
    fs::path current = std::move(work.back());
    work.pop_back();
    Dir dir{OpenListing(current, first)};
    first = false;
    if (!dir.d) continue;
    while (dirent* ent = readdir(dir.d)) {
      if (IsDotName(ent->d_name)) continue;
      unsigned type = EntryType(dir.d, ent);
      if (type == DT_DIR) {
        work.push_back(current / ent->d_name);
      } else if (type == DT_REG) {
        struct stat st;
        if (fstatat(dirfd(dir.d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        stats.files += 1;
        AddSaturating(stats.bytes, static_cast<uint64_t>(st.st_size));
      }
    }
  }
  return stats;
}

Outcome<FolderStats> CopyFolderTree(const fs::path& source, const fs::path& destination) {
  return CopyTree(source, destination, 0);
}

ValidationResult InspectGameDataDir(std::string_view path) {
  ValidationResult r;
  r.resolvedPath = std::string(path);
  // A NUL byte would cut the path short at the system call and check another folder.
  std::optional<fs::path> resolved;
  if (path.find('\0') == std::string_view::npos) resolved = ResolveGameDataDir(fs::path(path));
  if (!resolved) {
    r.message = kNotFoundMessage;
    return r;
  }
  FolderStats stats = MeasureFolder(*resolved);
  r.valid = true;
  r.resolvedPath = PathText(*resolved);
  r.fileCount = stats.files;
  r.totalBytes = stats.bytes;
  r.message = fmt::format("Valid Quorvane VEXO folder ({}).", FileCountText(stats.files));
  return r;
}

bool SameLexicalPath(const fs::path& a, const fs::path& b) {
  return PathComponents(a) == PathComponents(b);
}

std::optional<fs::path> FindFileIgnoringCase(const fs::path& folder, std::string_view name) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string wanted = lower(name);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().filename().string()) != wanted) continue;
    const fs::file_status st = it->symlink_status(ec);
    if (!ec && fs::is_regular_file(st)) return it->path();
  }
  return std::nullopt;
}

namespace {

// The import's leftovers in the storage folder: the staging folder, the previous copy, and
// the folders set aside because they could not be removed (staging name + "." + a number).
std::vector<fs::path> ImportLeftovers(const fs::path& storage) {
  std::vector<fs::path> out{storage / kStagingName, storage / kPreviousName};
  const std::string aside_prefix = std::string(kStagingName) + ".";
  Dir dir{OpenListing(storage, true)};
  if (!dir.d) return out;
  while (dirent* ent = readdir(dir.d)) {
    if (std::string_view(ent->d_name).starts_with(aside_prefix)) out.push_back(storage / ent->d_name);
  }
  return out;
}

// Removes a leftover; one that cannot be removed is renamed to a free set-aside name, so the
// name is free for this import. False when it is neither removed nor moved.
bool ClearLeftover(const fs::path& path, const fs::path& storage, std::error_code& why) {
  if (!PathExists(path)) return true;
  why = RemoveTree(path);
  if (!why) return true;
  for (int n = 1; n < 1000; ++n) {
    const fs::path aside = storage / fmt::format("{}.{}", kStagingName, n);
    if (PathExists(aside)) continue;
    if (rename(path.c_str(), aside.c_str()) == 0) return true;
    if (errno != EEXIST && errno != ENOTEMPTY) break;
  }
  return false;
}

// Removes the staging folder when the import does not get to move it into place.
struct StagingCleanup {
  fs::path staging;
  bool armed = true;
  ~StagingCleanup() {
    if (armed && PathExists(staging)) (void)RemoveTree(staging);
  }
};

}  // namespace

Outcome<FolderStats> ReplaceStoredGameData(const fs::path& source, const fs::path& target,
                                           const fs::path& storage) {
  if (SameLexicalPath(source, target)) return MeasureFolder(target);
  const fs::path staging = storage / kStagingName;
  const std::vector<fs::path> leftovers = ImportLeftovers(storage);
  // Refuse selections that the import would destroy or copy into themselves.
  for (const fs::path& leftover : leftovers) {
    if (IsSameOrInside(source, leftover)) {
      return Failure{
          "The selected folder is the launcher's unfinished import copy; select the original "
          "game folder instead."};
    }
  }
  if (IsSameOrInside(storage, source)) {
    return Failure{
        "The selected folder contains the launcher's own storage; select the game folder "
        "itself."};
  }
  // Folders set aside by earlier imports go when they can; a staging folder that cannot be
  // removed is set aside too, so that this import starts from an empty one.
  for (const fs::path& leftover : leftovers) {
    if (leftover.filename() != kStagingName && leftover.filename() != kPreviousName) (void)RemoveTree(leftover);
  }
  std::error_code why;
  if (!ClearLeftover(staging, storage, why)) {
    return Failure{fmt::format("Failed to remove the leftover import folder {}: {}", PathText(staging),
                               ErrorText(why))};
  }
  StagingCleanup cleanup{staging};
  auto copied = CopyFolderTree(source, staging);
  if (!copied) return copied;
  // The selection F/_unpacked/default.xex with the values file in F.
  const fs::path source_folder = source.has_filename() ? source : source.parent_path();
  if (source_folder.filename() == kUnpackedName && !FindFileIgnoringCase(staging, kTitleValuesName)) {
    if (auto outer = FindFileIgnoringCase(source_folder.parent_path(), kTitleValuesName)) {
      uint64_t bytes = 0;
      if (int e = CopyFileBytes(*outer, staging / outer->filename(), bytes)) {
        return Failure{fmt::format("Failed to copy {}: {}", PathText(*outer), OsErrorText(e))};
      }
      copied->files += 1;
      AddSaturating(copied->bytes, bytes);
    }
  }
  // Only a copy that is a title folder itself replaces the stored one.
  if (!IsRegularFile(staging / kTitleImageName)) {
    return Failure{fmt::format("The copy of {} holds no {}; the stored game data is left as it was.",
                               PathText(source), kTitleImageName)};
  }

  const fs::path previous = storage / kPreviousName;
  bool moved_aside = false;
  if (PathExists(target)) {
    if (!ClearLeftover(previous, storage, why)) {
      return Failure{"Failed to replace existing game data: " + ErrorText(why)};
    }
    if (rename(target.c_str(), previous.c_str()) != 0) {
      return Failure{"Failed to replace existing game data: " + OsErrorText(errno)};
    }
    moved_aside = true;
  }
  if (rename(staging.c_str(), target.c_str()) != 0) {
    const int e = errno;
    if (moved_aside) rename(previous.c_str(), target.c_str());
    return Failure{"Failed to finalize imported game data: " + OsErrorText(e)};
  }
  cleanup.armed = false;
  // The new copy is in place; a previous copy that cannot be removed now is removed by
  // the next import or delete.
  if (moved_aside) (void)RemoveTree(previous);
  return copied;
}

namespace {

// Sets aside what stands at the lock's name when it is not a regular file, as lstat saw it in
// `seen`, with one line saying so. When another process has put a lock file of its own there in
// the meantime (it saw the same thing and set it aside first), that file is what moved: it goes
// back at once, and nothing is said.
void SetAsideOddLock(const fs::path& file, const struct stat& seen) {
  const std::optional<fs::path> aside = SetAside(file, kStorageLockAsideSuffix);
  if (!aside) return;
  struct stat moved;
  if (lstat(aside->c_str(), &moved) != 0) return;
  if (moved.st_dev != seen.st_dev || moved.st_ino != seen.st_ino) {
    (void)renameat2(AT_FDCWD, aside->c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
    return;
  }
  const std::string line = fmt::format("launcher: {} was {}, not the storage lock; set aside as {}\n", PathText(file),
                                       EntryKindText(seen.st_mode), PathText(*aside));
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Outcome<StorageLock> StorageLock::Take(const fs::path& storage) {
  const fs::path file = storage / kStorageLockName;
  auto failure = [&](int e) {
    return Failure{fmt::format("Failed to lock the launcher's storage folder ({}): {}", PathText(file),
                               OsErrorText(e))};
  };
  // Only a regular file is the lock. Whatever else stands in its place (a folder, a link, a FIFO,
  // a socket, a device) would refuse every import and delete for good, so it is set aside whole
  // first; a link goes as a link, what it points to is never opened. A regular file is never
  // moved: another process may hold its lock.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) SetAsideOddLock(file, st);
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Something else came into the place since it was looked at.
      if ((errno == ELOOP || errno == EISDIR || errno == ENXIO) && attempt < kAttempts) continue;
      return failure(errno);
    }
    if (fstat(fd, &st) != 0) {
      const int e = errno;
      close(fd);
      return failure(e);
    }
    if (!S_ISREG(st.st_mode)) {
      close(fd);
      if (attempt < kAttempts) continue;
      return failure(EINVAL);
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      close(fd);
      if (e == EWOULDBLOCK) return Failure{kStorageInUseText};
      return failure(e);
    }
    return StorageLock(fd);
  }
}

StorageLock::~StorageLock() {
  if (fd_ >= 0) close(fd_);
}

Status RemoveStoredGameData(const fs::path& target) {
  std::vector<fs::path> paths{target};
  for (const fs::path& leftover : ImportLeftovers(target.parent_path())) paths.push_back(leftover);
  for (const fs::path& path : paths) {
    if (!PathExists(path)) continue;
    if (auto ec = RemoveTree(path)) {
      return Failure{fmt::format("Failed to delete {}: {}", PathText(path), ErrorText(ec))};
    }
  }
  return Ok();
}

CacheClearResult ClearShaderCacheDirs(const fs::path& storage,
                                      const std::optional<fs::path>& program_folder) {
  std::vector<fs::path> folders;
  for (const char* name : {"cache", "shadercache", "vk_cache"}) folders.push_back(storage / name);
  if (program_folder) {
    for (const char* name : {"cache", "shadercache", "vk_cache"}) {
      folders.push_back(*program_folder / name);
    }
  }
  CacheClearResult result;
  for (const fs::path& folder : folders) {
    if (!IsFolder(folder)) continue;
    FolderStats stats = MeasureFolder(folder);
    if (RemoveTree(folder)) continue;
    (void)CreateFolderTree(folder);
    AddSaturating(result.deletedFiles, stats.files);
    AddSaturating(result.freedBytes, stats.bytes);
  }
  return result;
}

std::string FileCountText(uint64_t count) {
  return fmt::format("{} {}", count, count == 1 ? "file" : "files");
}

}  // namespace launcher
