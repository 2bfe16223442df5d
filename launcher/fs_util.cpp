#include "launcher/fs_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace launcher {
namespace {

// The descriptor walk holds one descriptor per level down to this depth; a folder found deeper
// is moved up into the folder being removed and emptied from there, so trees of any depth go
// with a bounded number of descriptors.
constexpr int kMaxRemoveDepth = 256;

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

std::error_code RemoveChildren(int dirfd, const fs::path& shown, int depth, int rootfd);

// Moves the folder `name` of `parentfd` into the root folder under a name of its own.
std::error_code MoveUpToRoot(int parentfd, const char* name, int rootfd) {
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string moved = fmt::format(".zqr_moved_up_{}_{}", getpid(), counter.fetch_add(1));
    if (renameat(parentfd, name, rootfd, moved.c_str()) == 0) return {};
    if (errno != EEXIST && errno != ENOTEMPTY && errno != ENOTDIR && errno != EISDIR) {
      return {errno, std::system_category()};
    }
  }
  return {EEXIST, std::system_category()};
}

// Removes `name` of `parentfd`; `rootfd` is the folder the removal started in (-1 while the
// root itself is being opened).
std::error_code RemoveAt(int parentfd, const char* name, const fs::path& shown, int depth, int rootfd) {
  struct stat st;
  if (fstatat(parentfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return {errno, std::system_category()};
  }
  if (!S_ISDIR(st.st_mode)) {
    if (unlinkat(parentfd, name, 0) != 0) return {errno, std::system_category()};
    return {};
  }
  // Too deep for one more descriptor: the root's listing takes it up again.
  if (depth >= kMaxRemoveDepth && rootfd >= 0) return MoveUpToRoot(parentfd, name, rootfd);
  int fd = openat(parentfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code ec;
  {
    FdCloser closer{fd};
    ec = RemoveChildren(fd, shown, depth + 1, rootfd >= 0 ? rootfd : fd);
  }
  if (ec) return ec;
  if (unlinkat(parentfd, name, AT_REMOVEDIR) != 0) return {errno, std::system_category()};
  return {};
}

std::error_code RemoveChildren(int dirfd, const fs::path& shown, int depth, int rootfd) {
  // The root is listed again until it is empty: folders moved up into it come after the
  // listing that moved them.
  const bool root = dirfd == rootfd;
  while (true) {
    int listfd = dup(dirfd);
    if (listfd < 0) return {errno, std::system_category()};
    // Closed however the listing ends (an allocation may throw while it is open).
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listfd), closedir);
    if (!dir) {
      int e = errno;
      close(listfd);
      return {e, std::system_category()};
    }
    rewinddir(dir.get());
    std::error_code result;
    // Names are collected first: removing while reading the same stream may skip entries.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* ent = readdir(dir.get())) {
      std::string_view n = ent->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
      errno = 0;
    }
    if (errno != 0) result = {errno, std::system_category()};
    dir.reset();
    if (result) return result;
    if (names.empty()) return {};
    for (const std::string& n : names) {
      if (auto ec = RemoveAt(dirfd, n.c_str(), shown / n, depth, rootfd)) return ec;
    }
    if (!root) return {};
  }
}

}  // namespace

std::string OsErrorText(int err) {
  return fmt::format("{} (os error {})", std::system_category().message(err), err);
}

std::string ErrorText(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return OsErrorText(ec.value());
  }
  return ec.message();
}

std::string LossyUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Take as many continuation bytes as are valid; a short sequence is one U+FFFD.
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      unsigned char b = byte(i + k);
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
    }
    if (k == len) {
      out.append(s.substr(i, len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += k;
  }
  return out;
}

void AddSaturating(uint64_t& sum, uint64_t add) {
  sum = add > std::numeric_limits<uint64_t>::max() - sum ? std::numeric_limits<uint64_t>::max()
                                                         : sum + add;
}

std::error_code RemoveTree(const fs::path& path) {
  fs::path parent = path.parent_path();
  fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") {
    // A path that ends in a separator or a dot component: normalise its last name.
    fs::path clean = path.lexically_normal();
    if (clean.has_filename() && clean.filename() != "..") return RemoveTree(clean);
    return {EINVAL, std::system_category()};
  }
  int parentfd = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentfd < 0) return {errno, std::system_category()};
  FdCloser closer{parentfd};
  return RemoveAt(parentfd, name.c_str(), path, 0, -1);
}

std::error_code CreateFolderTree(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return ec;
  // create_directories reports success for an existing non-folder on some paths.
  if (!IsFolder(path)) return {ENOTDIR, std::system_category()};
  return {};
}

bool PathExists(const fs::path& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string_view EntryKindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a file";
}

std::optional<fs::path> SetAside(const fs::path& path, std::string_view suffix) {
  for (int n = 0; n < 100; ++n) {
    fs::path aside = path;
    aside += n == 0 ? std::string(suffix) : fmt::format("{}.{}", suffix, n);
    struct stat taken;
    if (lstat(aside.c_str(), &taken) == 0 || errno != ENOENT) continue;
    // Never over a name that came into being since it was looked at; a file system that cannot
    // rename on that condition renames as it can.
    int moved = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) moved = rename(path.c_str(), aside.c_str());
    if (moved == 0) return aside;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

Outcome<std::string> ReadSmallFile(const fs::path& path, size_t limit) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Failure{OsErrorText(errno)};
  FdCloser closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return Failure{OsErrorText(errno)};
  if (!S_ISREG(st.st_mode)) return Failure{"not a regular file"};
  if (static_cast<uint64_t>(st.st_size) > limit) return Failure{"file too large"};
  std::string data;
  data.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // The file may grow while it is read; never read past the limit.
  while (true) {
    if (got == data.size()) {
      if (data.size() >= limit) {
        char extra;
        ssize_t r = read(fd, &extra, 1);
        if (r > 0) return Failure{"file too large"};
        if (r < 0 && errno == EINTR) continue;
        break;
      }
      data.resize(std::min(limit, data.size() + 4096));
    }
    ssize_t r = read(fd, data.data() + got, data.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Failure{OsErrorText(errno)};
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  data.resize(got);
  return data;
}

}  // namespace launcher
