// Builder of message files as the message-text table reads them: the offset list of every id
// (padded to 5273 ids, the ids not set naming one shared empty text), the 0 word, then the
// texts; and the malformed variants the loader must refuse. Header-only, so that the synthetic
// boot title folder can carry a message file too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test::frontend_widgets {

enum class MessageFileDamage {
  kNone,
  kNoEndWord,         // the offsets run to the file's end without the 0 word
  kOffsetOutside,     // the last id's offset lies past the file
  kUnterminatedText,  // the last text runs to the file's end without its NUL
};

class MessageFileBuilder {
 public:
  MessageFileBuilder& Set(uint32_t id, std::string text) {
    texts_[id] = std::move(text);
    return *this;
  }
  // The file with `count` ids (the offsets of ids past the texts set name the empty text).
  std::vector<uint8_t> Build(uint32_t count = kIds, MessageFileDamage damage = MessageFileDamage::kNone) const {
    if (damage == MessageFileDamage::kNoEndWord) {
      std::vector<uint8_t> f(4 * size_t{count}, 0);
      for (uint32_t i = 0; i < count; ++i) Be32(f, 4 * i, 4 * count + 8);
      return f;
    }
    const uint32_t texts = 4 * count + 4;
    std::vector<uint8_t> f(texts, 0);
    f.push_back(0);  // the shared empty text
    std::map<uint32_t, uint32_t> at;
    for (const auto& [id, text] : texts_) {
      if (id >= count) continue;
      at[id] = static_cast<uint32_t>(f.size());
      f.insert(f.end(), text.begin(), text.end());
      f.push_back(0);
    }
    for (uint32_t i = 0; i < count; ++i) {
      const auto it = at.find(i);
      Be32(f, 4 * i, it != at.end() ? it->second : texts);
    }
    if (damage == MessageFileDamage::kOffsetOutside) Be32(f, 4 * (count - 1), static_cast<uint32_t>(f.size()) + 16);
    if (damage == MessageFileDamage::kUnterminatedText) {
      f.pop_back();
      f.push_back('!');
      Be32(f, 4 * (count - 1), static_cast<uint32_t>(f.size()) - 1);
    }
    return f;
  }
  static constexpr uint32_t kIds = 5273;

 private:
  static void Be32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  std::map<uint32_t, std::string> texts_;
};

}  // namespace test::frontend_widgets
