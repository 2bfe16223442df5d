// The title folder's check over arbitrary folders: zqr_title.json and the region files, each
// checked against the digest the values give. The input is the folder: files of a name (up to a
// NUL byte), a 4-byte little-endian length and that many bytes (fewer at the end of the input),
// found by name without regard to case as the game program finds them. Values that are answered
// were read from the folder's values file and every region file of theirs is in the folder with
// the bytes of its digest; a refusal after the values read names the region file it stopped at.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rex/base/sha256.h"
#include "title/core/title_values/title_values.h"

namespace {

struct File {
  std::string_view name;
  std::string_view bytes;
};

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const File* Find(const std::vector<File>& files, std::string_view name) {
  for (const File& f : files) {
    if (SameNameIgnoringCase(f.name, name)) return &f;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<File> files;
  for (size_t at = 0; at < input.size() && files.size() < 16;) {
    const size_t nul = input.find('\0', at);
    if (nul == std::string_view::npos || input.size() - nul - 1 < 4) break;
    const auto* p = reinterpret_cast<const uint8_t*>(input.data() + nul + 1);
    const size_t length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<size_t>(p[3]) << 24;
    const size_t begin = nul + 5;
    const size_t take = std::min(length, input.size() - begin);
    files.push_back({input.substr(at, nul - at), input.substr(begin, take)});
    at = begin + take;
  }

  std::vector<std::string> asked;
  // As the folder's reader does: a missing file is kNotFound, one larger than the reader's
  // limit kInvalidArgument.
  auto read = [&](std::string_view name, size_t limit) -> rex::Result<std::vector<uint8_t>> {
    asked.emplace_back(name);
    const File* f = Find(files, name);
    if (f == nullptr) return rex::MakeError(rex::ErrorKind::kNotFound, "no such file");
    if (f->bytes.size() > limit) return rex::MakeError(rex::ErrorKind::kInvalidArgument, "larger than it may be");
    // Copied whole (a copy byte by byte would trace a comparison for every byte).
    std::vector<uint8_t> bytes(f->bytes.size());
    if (!bytes.empty()) std::memcpy(bytes.data(), f->bytes.data(), bytes.size());
    return bytes;
  };
  const auto values = title::core::ReadTitleValues(read);
  if (asked.empty() || asked[0] != title::core::kTitleValuesFileName) __builtin_trap();
  if (values) {
    if (asked.size() != 1 + values->regions.size()) __builtin_trap();
    for (const title::core::TitleRegionFile& region : values->regions) {
      const File* f = Find(files, region.file);
      if (f == nullptr || rex::Sha256Of(f->bytes) != region.sha256) __builtin_trap();
    }
  } else if (asked.size() > 1 && values.error().find("\"" + asked.back() + "\"") == std::string::npos) {
    __builtin_trap();
  }
  return 0;
}
