// Damages a demo title folder in one of the ways the whole-program tests try:
//   zqr_damage_demo_title FOLDER truncated_messages
// replaces the message archive by one whose message file is cut in the middle of its texts
// (the archive itself stays whole, so only the message file is bad).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/archive/boot_title_folder.h"
#include "tools/demo_title/demo_title.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[2]) != "truncated_messages") {
    std::fprintf(stderr, "usage: %s FOLDER truncated_messages\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> file = tools::demo_title::BuildMessageFile();
  file.resize(file.size() / 2);
  const std::vector<uint8_t> archive = tools::demo_title::BuildMessageArchive(file);
  const std::filesystem::path path = std::filesystem::path(argv[1]) / test::archive::kBootMessageFile;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    return 1;
  }
  return 0;
}
