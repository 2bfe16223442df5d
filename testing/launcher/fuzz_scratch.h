// A scratch folder for a fuzz target of the launcher, made once per process and removed with
// everything in it when the process ends (libFuzzer ends with exit() after its runs or its time,
// which runs the destructor of the function-local static that holds it). It lies in memory
// (/dev/shm) where the machine has one, since each input makes, syncs and removes files there
// and a disk would cost more than the code under test; otherwise in the temporary folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace test::launcher {

class FuzzScratchFolder {
 public:
  // A new folder "<prefix>.XXXXXX"; the process ends when none can be made.
  explicit FuzzScratchFolder(const char* prefix) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    std::string pattern = (base / (std::string(prefix) + ".XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~FuzzScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  FuzzScratchFolder(const FuzzScratchFolder&) = delete;
  FuzzScratchFolder& operator=(const FuzzScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test::launcher
