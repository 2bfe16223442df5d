#include "launcher/title_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

// The entry's type from the listing (a type the listing does not know is looked up
// without following links).
unsigned EntryType(DIR* dir, const dirent* ent) {
  if (ent->d_type != DT_UNKNOWN) return ent->d_type;
  struct stat st;
  if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISREG(st.st_mode)) return DT_REG;
  return DT_UNKNOWN;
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

// Copies one regular file's bytes; returns 0 or an errno value.
int CopyFileBytes(const fs::path& from, const fs::path& to, uint64_t& copied) {
  if (int e = CheckFault(FaultPoint::kCopyFile, from)) return e;
  int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return errno;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = errno ? errno : EINVAL;
    close(in);
    return e;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                 st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  int err = 0;
  copied = 0;
  bool fallback = false;
  while (true) {
    ssize_t n;
    if (!fallback) {
      n = copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        fallback = true;
        continue;
      }
    } else {
      n = sendfile(out, in, nullptr, 1u << 30);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
  }
  if (!err && fchmod(out, st.st_mode & 07777) != 0) err = errno;
  if (close(out) != 0 && !err) err = errno;
  close(in);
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
  if (int e = CheckFault(FaultPoint::kListFolder, source)) return read_failure(e);
  if (depth >= kMaxCopyDepth) return read_failure(ELOOP);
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
    }
    // Links, FIFOs, sockets and devices are neither copied nor opened.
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

Outcome<FolderStats> ReplaceStoredGameData(const fs::path& source, const fs::path& target,
                                           const fs::path& storage) {
  if (SameLexicalPath(source, target)) return MeasureFolder(target);
  const fs::path staging = storage / kStagingName;
  // Refuse selections that the import would destroy or copy into themselves.
  if (IsSameOrInside(source, staging)) {
    return Failure{
        "The selected folder is the launcher's unfinished import copy; select the original "
        "game folder instead."};
  }
  if (IsSameOrInside(storage, source)) {
    return Failure{
        "The selected folder contains the launcher's own storage; select the game folder "
        "itself."};
  }
  if (PathExists(staging)) {
    if (auto ec = RemoveTree(staging)) {
      return Failure{fmt::format("Failed to remove the leftover import folder {}: {}",
                                 PathText(staging), ErrorText(ec))};
    }
  }
  auto copied = CopyFolderTree(source, staging);
  if (!copied) return copied;
  // The selection F/_unpacked/default.xex with the values file in F.
  const fs::path source_folder = source.has_filename() ? source : source.parent_path();
  if (source_folder.filename() == kUnpackedName && !FindFileIgnoringCase(staging, kTitleValuesName)) {
    if (auto outer = FindFileIgnoringCase(source_folder.parent_path(), kTitleValuesName)) {
      uint64_t bytes = 0;
      if (int e = CopyFileBytes(*outer, staging / outer->filename(), bytes)) {
        (void)RemoveTree(staging);
        return Failure{fmt::format("Failed to copy {}: {}", PathText(*outer), OsErrorText(e))};
      }
      copied->files += 1;
      copied->bytes += bytes;
    }
  }

  const fs::path previous = storage / kPreviousName;
  bool moved_aside = false;
  if (PathExists(target)) {
    if (PathExists(previous)) {
      if (auto ec = RemoveTree(previous)) {
        return Failure{"Failed to replace existing game data: " + ErrorText(ec)};
      }
    }
    int e = CheckFault(FaultPoint::kRename, target);
    if (e == 0 && rename(target.c_str(), previous.c_str()) != 0) e = errno;
    if (e) return Failure{"Failed to replace existing game data: " + OsErrorText(e)};
    moved_aside = true;
  }
  int e = CheckFault(FaultPoint::kRename, staging);
  if (e == 0 && rename(staging.c_str(), target.c_str()) != 0) e = errno;
  if (e) {
    if (moved_aside) rename(previous.c_str(), target.c_str());
    return Failure{"Failed to finalize imported game data: " + OsErrorText(e)};
  }
  // The new copy is in place; a previous copy that cannot be removed now is removed by
  // the next import.
  if (moved_aside) (void)RemoveTree(previous);
  return copied;
}

Status RemoveStoredGameData(const fs::path& target) {
  if (!PathExists(target)) return Ok();
  if (auto ec = RemoveTree(target)) {
    return Failure{fmt::format("Failed to delete {}: {}", PathText(target), ErrorText(ec))};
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
