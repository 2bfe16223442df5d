#include "launcher/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace launcher {
namespace {

Outcome<AppSettings> ReadSettingsText(const std::string& text) {
  if (LossyUtf8(text) != text) return Failure{"not UTF-8"};
  return ReadAppSettingsText(text);
}

// A stored file that does not load (a hand edit gone wrong, a foreign file) is about to be
// replaced: keep it once as "<name>.bad" beside it, with one line saying so. A missing or
// unreadable file is left to the save.
void KeepBrokenSettings(const fs::path& file) {
  struct stat st;
  if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (static_cast<uint64_t>(st.st_size) <= kMaxSettingsFileBytes) {
    auto text = ReadSmallFile(file, kMaxSettingsFileBytes);
    if (!text || ReadSettingsText(*text)) return;
  }
  fs::path bad = file;
  bad += kBrokenSettingsSuffix;
  if (rename(file.c_str(), bad.c_str()) != 0) return;
  std::string line = fmt::format("launcher: {} did not read as the settings; kept as {}\n", PathText(file), PathText(bad));
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// A folder in the settings file's place would fail every save for good (a file cannot be
// renamed over it): it is set aside under the first free name of "<name>.bad", "<name>.bad.1",
// ..., with its contents, and one line says so. Anything else in that place (a link, a FIFO) is
// replaced by the save's rename as a file is.
void SetAsideFolderInTheWay(const fs::path& file) {
  struct stat st;
  if (lstat(file.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const std::optional<fs::path> aside = SetAside(file, kBrokenSettingsSuffix);
  if (!aside) return;
  std::string line = fmt::format("launcher: {} was a folder, not the settings; set aside as {}\n", PathText(file),
                                 PathText(*aside));
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Writes `text` to a new temporary file beside the settings file and syncs it; its path goes
// to `temp`. 0 or an errno value (the file is removed again on failure).
int WriteTemporaryFile(const fs::path& app_data, const std::string& text, std::string& temp) {
  temp = (app_data / (std::string(kSettingsFileName) + ".XXXXXX")).native();
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!err && fchmod(fd, 0644) != 0) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (err) unlink(temp.c_str());
  return err;
}

}  // namespace

Outcome<fs::path> FindAppDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return Failure{"no home directory found"};
  return fs::path(home) / ".local" / "share" / kAppIdentifier;
}

AppSettings LoadSettingsFromFolder(const fs::path& app_data) {
  auto text = ReadSmallFile(app_data / kSettingsFileName, kMaxSettingsFileBytes);
  if (!text) return AppSettings{};
  auto record = ReadSettingsText(*text);
  return record ? *record : AppSettings{};
}

Status SaveSettingsToFolder(const fs::path& app_data, const AppSettings& settings) {
  const fs::path file = app_data / kSettingsFileName;
  auto failure = [&](int e) {
    return Failure{fmt::format("Failed to write {}: {}", PathText(file), OsErrorText(e))};
  };
  std::string temp;
  int err = WriteTemporaryFile(app_data, ToPrettyJson(settings), temp);
  if (err) return failure(err);
  KeepBrokenSettings(file);
  SetAsideFolderInTheWay(file);
  if (rename(temp.c_str(), file.c_str()) != 0) {
    err = errno;
    unlink(temp.c_str());
    return failure(err);
  }
  // Make the rename itself durable.
  int dirfd = open(app_data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    fsync(dirfd);
    close(dirfd);
  }
  return Ok();
}

Status CheckSettingsWritable(const fs::path& app_data, const AppSettings& settings) {
  const fs::path file = app_data / kSettingsFileName;
  auto failure = [&](int e) {
    return Failure{fmt::format("Failed to write {}: {}", PathText(file), OsErrorText(e))};
  };
  // What the save does before its rename, done now, so that what is left in the file's place is
  // what the save will rename over.
  KeepBrokenSettings(file);
  SetAsideFolderInTheWay(file);
  struct stat st;
  const bool present = lstat(file.c_str(), &st) == 0;
  if (present && S_ISDIR(st.st_mode)) return failure(EISDIR);
  // Room for the record the save writes.
  std::string temp;
  if (int err = WriteTemporaryFile(app_data, ToPrettyJson(settings), temp)) return failure(err);
  unlink(temp.c_str());
  if (!present) return Ok();
  // The save's last step, the rename over the file (refused for a file made immutable, say),
  // with a temporary file that holds what the file holds now: its own bytes, or, when they do
  // not read, what it loads as (the defaults). The settings read as before.
  auto own = ReadSmallFile(file, kMaxSettingsFileBytes);
  if (int err = WriteTemporaryFile(app_data, own ? *own : ToPrettyJson(AppSettings{}), temp)) return failure(err);
  if (rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return failure(err);
  }
  return Ok();
}

}  // namespace launcher
