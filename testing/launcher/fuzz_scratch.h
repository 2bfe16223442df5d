// A scratch folder for a fuzz target of the launcher, made once per process: in memory
// (/dev/shm) where the machine has one, since each input makes, syncs and removes files there
// and a disk would cost more than the code under test; otherwise in the temporary folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace test::launcher {

// A new folder "<prefix>.XXXXXX"; the process ends when none can be made.
inline std::filesystem::path MakeFuzzScratchFolder(const char* prefix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                          : fs::temp_directory_path();
  std::string pattern = (base / (std::string(prefix) + ".XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return fs::path(pattern);
}

}  // namespace test::launcher
