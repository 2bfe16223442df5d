// Writes the demo title folder, or registers it as the launcher's game folder:
//   zqr_make_demo_title OUT             writes the folder OUT (through OUT.tmp)
//   zqr_make_demo_title --register OUT  sets the launcher's game folder to OUT
//   zqr_make_demo_title --title-folder  prints the title folder that the launcher's settings
//                                       name when the launcher accepts it, else exit 1
#include <cstdio>
#include <string>

#include "tools/demo_title/demo_title.h"
#include "tools/demo_title/demo_title_constants.h"

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--title-folder") {
    const std::string folder = tools::demo_title::LauncherTitleFolder();
    if (folder.empty()) return 1;
    std::printf("%s\n", folder.c_str());
    return 0;
  }
  std::string error;
  if (argc == 3 && first == "--register") {
    if (!tools::demo_title::RegisterDemoTitleFolder(argv[2], &error)) {
      std::fprintf(stderr, "zqr_make_demo_title: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 2 || first.empty() || first[0] == '-') {
    std::fprintf(stderr, "usage: %s OUT | --register OUT | --title-folder\n", argv[0]);
    return 2;
  }
  if (!tools::demo_title::WriteDemoTitleFolder(first, &error)) {
    std::fprintf(stderr, "zqr_make_demo_title: %s\n", error.c_str());
    return 1;
  }
  std::printf("demo title folder %s written; board state block at 0x%X\n", first.c_str(),
              tools::demo_title::kStateBlockAddress);
  return 0;
}
