#include "rex/base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace rex {
namespace {

Result<std::vector<uint8_t>> SystemError(int error) {
  if (error == ENOENT || error == ENOTDIR) return MakeError(ErrorKind::kNotFound, "there is no such file", error);
  return MakeError(ErrorKind::kIo, std::strerror(error), error);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

}  // namespace

Result<std::vector<uint8_t>> ReadRegularFile(const std::string& path, size_t limit) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Some kinds cannot be opened at all (a socket answers ENXIO, a device without its driver
    // too): what stands there is named, as for the kinds that open.
    const int error = errno;
    struct stat st {};
    if (error != ENOENT && error != ENOTDIR && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return MakeError(ErrorKind::kUnsupported, KindOf(st.st_mode));
    }
    return SystemError(error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return SystemError(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return MakeError(ErrorKind::kUnsupported, KindOf(st.st_mode));
  }
  // The size stated is only a hint (a file of /proc states 0, a file may grow): the read itself
  // stops one byte past the limit.
  std::vector<uint8_t> bytes;
  bytes.reserve(std::min<uint64_t>(static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)), limit) + 1);
  uint8_t chunk[65536];
  for (;;) {
    const size_t room = std::min<size_t>(sizeof chunk, limit + 1 - bytes.size());  // size <= limit here
    const ssize_t n = ::read(fd, chunk, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return SystemError(error);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > limit) {
      ::close(fd);
      return MakeError(ErrorKind::kInvalidArgument, fmt::format("holds more than {} bytes", limit));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace rex
