// Builds expected wire bytes field by field, big-endian, for golden vectors of peer messages,
// beacon datagrams and game datagrams.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace test::net_title {

class Wire {
 public:
  Wire& U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Wire& Be16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
  Wire& Be32(uint32_t v) { return Be16(static_cast<uint16_t>(v >> 16)).Be16(static_cast<uint16_t>(v)); }
  Wire& Be64(uint64_t v) { return Be32(static_cast<uint32_t>(v >> 32)).Be32(static_cast<uint32_t>(v)); }
  Wire& Bytes(std::initializer_list<uint8_t> list) {
    bytes_.insert(bytes_.end(), list.begin(), list.end());
    return *this;
  }
  Wire& Bytes(const uint8_t* data, size_t n) {
    bytes_.insert(bytes_.end(), data, data + n);
    return *this;
  }
  Wire& Fill(uint8_t v, size_t n) {
    bytes_.insert(bytes_.end(), n, v);
    return *this;
  }
  // n bytes counting up from `first` (first, first + 1, ...), wrapping at 256.
  Wire& Ramp(uint8_t first, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(first + i));
    return *this;
  }
  // A message header: kind, relay mark, send options.
  Wire& Header(uint8_t kind, uint8_t relay, uint32_t options = 0) { return U8(kind).U8(relay).Be32(options); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t size() const { return bytes_.size(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint32_t size32() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// Hex text of bytes, 16 per line, for failure messages.
inline std::string HexDump(const std::vector<uint8_t>& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
    s += (i % 16 == 15) ? '\n' : ' ';
  }
  return s;
}

}  // namespace test::net_title
