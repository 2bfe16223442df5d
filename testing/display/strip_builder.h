// Builds object strips as the board keeps them (ten-word records after a six-word start pair)
// with their attribute and texture-coordinate streams, and writes them into regions 4 and 5 in
// the title's order.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "rex/base/byte_order.h"
#include "title/board/cpu/regions.h"

namespace test::display {

struct StripRecord {
  uint32_t mode = 1;   // 0 ends the strip; 1 quad; 2, 3 triangles
  uint32_t link = 0;   // 0 no polygon
  uint32_t depth = 0;  // bits 10-11
  int32_t step = 0;    // attribute step, -16..15
  uint32_t shading = 0;  // bits 17-22
  float normal[3] = {0, 0, 0};
  float first[3] = {0, 0, 0};
  float second[3] = {0, 0, 0};

  uint32_t Header() const {
    return (mode & 3u) | (link & 3u) << 8 | (depth & 3u) << 10 | (static_cast<uint32_t>(step) & 0x1Fu) << 12 |
           (shading & 0x3Fu) << 17;
  }
};

// The words of a strip: start pair, the records, and an end record (header 0).
inline std::vector<uint32_t> StripWords(const float (&start)[6], const std::vector<StripRecord>& records) {
  std::vector<uint32_t> w;
  for (float f : start) w.push_back(std::bit_cast<uint32_t>(f));
  for (const StripRecord& r : records) {
    w.push_back(r.Header());
    for (float f : r.normal) w.push_back(std::bit_cast<uint32_t>(f));
    for (float f : r.first) w.push_back(std::bit_cast<uint32_t>(f));
    for (float f : r.second) w.push_back(std::bit_cast<uint32_t>(f));
  }
  w.insert(w.end(), 10, 0u);
  return w;
}

// Region 4 word x holds word address 0x800000 + x; region 5 halfword h holds halfword address h.
inline void WriteRegionFourWords(uint32_t word_index, const std::vector<uint32_t>& words) {
  const rex::MutableByteView r = title::board::GetRegionBase(4);
  for (size_t i = 0; i < words.size(); ++i) r.SetBe32((word_index + i) * 4, words[i]);
}
inline void WriteRegionFiveHalfwords(uint32_t halfword_index, const std::vector<uint16_t>& values) {
  const rex::MutableByteView r = title::board::GetRegionBase(5);
  for (size_t i = 0; i < values.size(); ++i) r.SetBe16((halfword_index + i) * 2, values[i]);
}

}  // namespace test::display
