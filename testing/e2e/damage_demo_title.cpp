// Damages a demo title folder in one of the ways the whole-program tests try:
//   zqr_damage_demo_title FOLDER truncated_messages
// replaces the message archive by one whose message file is cut in the middle of its texts
// (the archive itself stays whole, so only the message file is bad);
//   zqr_damage_demo_title FOLDER no_video_modes
// takes the video-mode table out of the folder's zqr_title.json;
//   zqr_damage_demo_title FOLDER no_bank7
// gives bank 7 of the bank definitions (the boot's intro) another id, so that the file still
// parses but lists no bank 7.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/archive/boot_title_folder.h"
#include "title/core/title_values/title_values.h"
#include "tools/demo_title/demo_title.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string how = argc == 3 ? argv[2] : "";
  if (how != "truncated_messages" && how != "no_video_modes" && how != "no_bank7") {
    std::fprintf(stderr, "usage: %s FOLDER truncated_messages|no_video_modes|no_bank7\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  if (how == "no_bank7") {
    // 0 bank count, 4 offset of the banks; each bank's 20 bytes begin with its id.
    const std::filesystem::path path = folder / "Data" / "Bank.def";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be32 = [&](size_t at) {
      return at + 4 <= file.size() ? uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 |
                                         uint32_t{file[at + 2]} << 8 | uint32_t{file[at + 3]}
                                   : 0xFFFFFFFFu;
    };
    const uint32_t count = be32(0), offset = be32(4);
    for (uint32_t n = 0; n < count && offset + (n + 1) * 20ull <= file.size(); ++n) {
      if (be32(offset + n * 20) != 7) continue;
      file[offset + n * 20 + 3] = 0x77;  // bank 0x77: no bank the title loads
      return WriteFile(path, file.data(), file.size()) ? 0 : 1;
    }
    std::fprintf(stderr, "%s lists no bank 7\n", path.string().c_str());
    return 1;
  }
  if (how == "no_video_modes") {
    const std::filesystem::path path = folder / title::core::kTitleValuesFileName;
    std::ifstream in(path, std::ios::binary);
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) {
      std::fprintf(stderr, "%s is not a values file\n", path.string().c_str());
      return 1;
    }
    doc.erase("video_modes");
    const std::string text = doc.dump(2) + "\n";
    return WriteFile(path, text.data(), text.size()) ? 0 : 1;
  }
  std::vector<uint8_t> file = tools::demo_title::BuildMessageFile();
  file.resize(file.size() / 2);
  const std::vector<uint8_t> archive = tools::demo_title::BuildMessageArchive(file);
  return WriteFile(folder / test::archive::kBootMessageFile, archive.data(), archive.size()) ? 0 : 1;
}
