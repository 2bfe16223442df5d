/*
 * Turns mod.json bytes into records and lists a mods folder in name order. ScanModFolders drives
 * the rest: for a sub-folder it reads mod.json, passes the bytes to ParseModManifest and hands the
 * result, or nothing, to MakeModInfo, so a folder without a usable manifest is still listed with
 * fallback texts. ParseModManifest runs the JSON library's SAX parser over ManifestSax, which
 * keeps the wanted strings as the events arrive. Once the folder is closed, LowerForSort makes the
 * sort keys.
 */
#include "launcher/mods.h"

#include <dirent.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <memory>
#include <locale.h>

#include <nlohmann/json.hpp>

namespace launcher {
namespace {

// Reads only the five top-level string fields; everything else is checked for syntax
// and dropped, so no document tree is built.
class ManifestSax {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  ModManifest manifest;

  bool null() { return Value(nullptr); }
  bool boolean(bool) { return Value(nullptr); }
  bool number_integer(number_integer_t) { return Value(nullptr); }
  bool number_unsigned(number_unsigned_t) { return Value(nullptr); }
  bool number_float(number_float_t, const string_t&) { return Value(nullptr); }
  bool string(string_t& s) { return Value(&s); }
  // Returning false stops the parse; JSON text has no binary values, so this event belongs to
  // other formats.
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(true); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_object() { --depth_; return true; }
  bool end_array() { --depth_; return true; }
  // Picks where the next value goes. slot_ is set only for a known key directly inside a top-level
  // object: in {"other":{"name":"deep"}} the inner key arrives at depth 2 and selects nothing.
  bool key(string_t& k) {
    slot_ = nullptr;
    if (depth_ != 1 || !top_object_) return true;
    if (k == "id") slot_ = &manifest.id;
    else if (k == "name") slot_ = &manifest.name;
    else if (k == "version") slot_ = &manifest.version;
    else if (k == "author") slot_ = &manifest.author;
    else if (k == "description") slot_ = &manifest.description;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Enters an object or array. The limit is compared after the increment, so level 128 is accepted
  // and level 129 ends the parse.
  bool Open(bool object) {
    if (depth_ == 0) top_object_ = object;
    if (depth_ == 1 && slot_) {
      // A later key of the same name replaces an earlier value, as a document would.
      slot_->reset();
      slot_ = nullptr;
    }
    if (++depth_ > kMaxManifestDepth) return false;
    return true;
  }
  // Fills the selected field, or clears it when `s` is null (a scalar that is not a string).
  // {"version":"2","version":3} therefore ends with no version.
  bool Value(string_t* s) {
    if (depth_ == 1 && slot_) {
      if (s) {
        *slot_ = std::move(*s);
      } else {
        slot_->reset();
      }
      slot_ = nullptr;
    }
    return true;
  }

  int depth_ = 0;
  bool top_object_ = false;
  // Points into this object's own `manifest`, so the handler must stay in place between a key and
  // its value.
  std::optional<std::string>* slot_ = nullptr;
};

// Created once, on first use, and kept for the life of the process. Null when the system cannot
// supply the locale, which callers have to check.
locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// Writes one code point in one to four bytes: 0x3C2 gives 0xC0|0x0F and 0x80|0x02, the bytes CF
// 82.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The lead byte alone decides the length. CE A3 is a two-byte form: (0x0E << 6) | 0x23 = 0x3A3.
std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    // A sequence cut short by the end of the text uses only the bytes left, which keeps s[i + k]
    // in range.
    if (i + len > s.size()) len = s.size() - i;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool IsCased(char32_t c) {
  locale_t loc = Utf8Locale();
  if (!loc) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  wint_t w = static_cast<wint_t>(c);
  return iswupper_l(w, loc) || iswlower_l(w, loc);
}

}  // namespace

std::optional<ModManifest> ParseModManifest(std::string_view bytes) {
  if (bytes.size() > kMaxManifestBytes) return std::nullopt;
  // The JSON library skips a leading byte-order mark on its own, so the strict reading has to
  // refuse it before the parse.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    return std::nullopt;
  }
  ManifestSax sax;
  // The `true` refuses text after the document and the `false` refuses comments. The call also
  // fails when a handler returns false, as Open does beyond the depth limit.
  if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &sax,
                                 nlohmann::json::input_format_t::json, true, false)) {
    return std::nullopt;
  }
  return std::move(sax.manifest);
}

ModInfo MakeModInfo(const fs::path& folder, const std::optional<ModManifest>& manifest) {
  const std::string folder_name = PathText(folder.filename());
  ModInfo info;
  info.path = PathText(folder);
  if (manifest) {
    // Only an absent field falls back; an empty string in the manifest counts as present and is
    // kept.
    info.id = manifest->id.value_or(folder_name);
    info.name = manifest->name.value_or(folder_name);
    info.version = manifest->version.value_or("0.1.0");
    info.author = manifest->author.value_or("Community");
    info.description = manifest->description.value_or("");
  } else {
    info.id = folder_name;
    info.name = folder_name;
    info.version = "\u2014";
    info.author = "Unpacked Folder";
    info.description = "No mod.json manifest detected yet.";
  }
  return info;
}

// The result is compared byte by byte, which for UTF-8 is code point order. Without the locale,
// characters beyond ASCII keep their case, except the two handled by hand.
std::string LowerForSort(std::string_view text) {
  std::vector<char32_t> cps = DecodeUtf8(text);
  std::string out;
  locale_t loc = Utf8Locale();
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c == 0x130) {  // capital I with dot above lower-cases to two characters
      out += 'i';
      AppendUtf8(out, 0x307);
      continue;
    }
    if (c == 0x3A3) {  // capital sigma: final form at the end of a word
      bool before = false, after = false;
      // Counts down from i - 1 and ends cleanly at i = 0. Apostrophes and soft hyphens are looked
      // through, while another uncased character ends the word.
      for (size_t k = i; k-- > 0;) {
        if (IsCased(cps[k])) { before = true; break; }
        if (cps[k] != '\'' && cps[k] != 0x2019 && cps[k] != 0xAD) break;
      }
      for (size_t k = i + 1; k < cps.size(); ++k) {
        if (IsCased(cps[k])) { after = true; break; }
        if (cps[k] != '\'' && cps[k] != 0x2019 && cps[k] != 0xAD) break;
      }
      AppendUtf8(out, before && !after ? 0x3C2 : 0x3C3);
      continue;
    }
    char32_t lower = c;
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') lower = c + 32;
    } else if (loc) {
      lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
    }
    AppendUtf8(out, lower);
  }
  return out;
}

std::vector<ModInfo> ScanModFolders(const fs::path& mods_folder) {
  std::vector<ModInfo> mods;
  // Closed however the scan ends (an allocation may throw while the folder is open).
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(mods_folder.c_str()), closedir);
  if (!dir) return mods;
  while (dirent* ent = readdir(dir.get())) {
    std::string_view n = ent->d_name;
    if (n == "." || n == "..") continue;
    fs::path folder = mods_folder / ent->d_name;
    if (!IsFolder(folder)) continue;
    std::optional<ModManifest> manifest;
    // With no bytes, `manifest` stays empty and the folder gets the fallback record.
    auto bytes = ReadSmallFile(folder / "mod.json", kMaxManifestBytes);
    if (bytes) manifest = ParseModManifest(*bytes);
    mods.push_back(MakeModInfo(folder, manifest));
  }
  dir.reset();
  // Keys are computed once per record rather than in each comparison; the index leads back to the
  // record.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(mods.size());
  for (size_t i = 0; i < mods.size(); ++i) keys.emplace_back(LowerForSort(mods[i].name), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ModInfo> sorted;
  sorted.reserve(mods.size());
  // An index occurs once in `keys`, so no record is moved from twice.
  for (auto& k : keys) sorted.push_back(std::move(mods[k.second]));
  return sorted;
}

}  // namespace launcher
