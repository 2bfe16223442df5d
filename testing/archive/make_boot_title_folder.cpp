// Writes the synthetic boot title folder for the game program's tests:
//   zqr_make_boot_title_folder <folder> [--missing <path>]... [--corrupt <path>]...
// Paths are relative to the folder, as BuildBootTitleFolder names them.
#include <cstdio>
#include <string>
#include <vector>

#include "testing/archive/boot_title_folder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [--missing <path>]... [--corrupt <path>]...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> missing, corrupt;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--missing" || a == "--corrupt") && i + 1 < argc) {
      (a == "--missing" ? missing : corrupt).push_back(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  return test::archive::WriteBootTitleFolder(argv[1], missing, corrupt) ? 0 : 1;
}
