#include "testing/archive/boot_title_folder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testing/archive/resource_builders.h"

namespace test::archive {

std::string BootGroupFile(uint32_t group) { return "Data/Group/Group" + std::to_string(group) + ".FARC"; }
std::string BootBankFile(uint32_t bank) { return "Data/Bank/Bank" + std::to_string(bank); }

TitleFolderFiles BuildBootTitleFolder() {
  TitleFolderFiles files;
  std::vector<DefinitionLayout> defs;
  for (uint32_t id : kBootGroups) {
    defs.push_back({id, "g" + std::to_string(id), "group" + std::to_string(id) + ".farc",
                    {{100 + id, "r0"}, {200 + id, "r1"}}, {{0x10000u + id, "i0"}}});
    files.emplace_back(BootGroupFile(id),
                       BuildGroupArchive(BuildRecordFile({GroupRecordBytes(0, float(id), 0, 16, 16),
                                                          GroupRecordBytes(0, 0, float(id), 8, 8)}),
                                         BuildImageArchive(1)));
  }
  files.emplace_back("Data/Resource.DEF", BuildDefinitionsFile(defs));
  std::vector<BankLayout> banks;
  for (uint32_t id : kBootBanks) {
    banks.push_back({id, "bank" + std::to_string(id), "bank" + std::to_string(id), 0, {{1, "full"}, {2, "empty"}}});
    BankFileBuilder b;
    b.AddFullItem(id == 2);
    b.AddEmptyItem();
    files.emplace_back(BootBankFile(id), BuildBankArchive(b.Build()));
  }
  files.emplace_back("Data/Bank.def", BuildBankDefinitionsFile(banks));
  return files;
}

bool WriteBootTitleFolder(const std::string& root, const std::vector<std::string>& missing,
                          const std::vector<std::string>& corrupt) {
  namespace fs = std::filesystem;
  for (auto& [rel, bytes] : BuildBootTitleFolder()) {
    if (std::find(missing.begin(), missing.end(), rel) != missing.end()) continue;
    std::vector<uint8_t> out = bytes;
    if (std::find(corrupt.begin(), corrupt.end(), rel) != corrupt.end()) {
      for (size_t i = 0; i < std::min<size_t>(out.size(), 16); ++i) out[i] ^= 0xA5;
    }
    std::error_code ec;
    fs::create_directories((fs::path(root) / rel).parent_path(), ec);
    std::ofstream f(fs::path(root) / rel, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f) {
      std::fprintf(stderr, "cannot write %s/%s\n", root.c_str(), rel.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace test::archive
