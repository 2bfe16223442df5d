// Builds display lists word by word as the arcade board leaves them in its list memory, and
// hands a frame over through the board's own descriptor and blocks.
//
//   ListAssembler a;
//   a.FrameParameters({{16, 32}, {256, 128}, ...}).End(15);
//   HandOverFrame(a);  // list at word 0, polygons on
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "rex/base/byte_order.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"
#include "title/display/display.h"

namespace test::display {

inline uint32_t F32(float f) { return std::bit_cast<uint32_t>(f); }

class ListAssembler {
 public:
  // The index the next word takes.
  uint32_t Here() const { return static_cast<uint32_t>(words_.size()); }
  const std::vector<uint32_t>& words() const { return words_; }

  ListAssembler& Word(uint32_t w) {
    words_.push_back(w);
    return *this;
  }
  ListAssembler& Words(std::initializer_list<uint32_t> ws) {
    words_.insert(words_.end(), ws);
    return *this;
  }
  // Fills with no-operation commands up to index `index`.
  ListAssembler& PadTo(uint32_t index) {
    while (Here() < index) Word(0);
    return *this;
  }
  static uint32_t CommandWord(uint32_t number, uint32_t polygon_mode = 0) {
    return (polygon_mode & 3u) << 29 | (number & 31u) << 23;
  }
  ListAssembler& Command(uint32_t number, std::initializer_list<uint32_t> operands = {}, uint32_t polygon_mode = 0) {
    Word(CommandWord(number, polygon_mode));
    return Words(operands);
  }
  ListAssembler& Jump(uint32_t target_index, uint32_t extra_bits = 0) {
    return Word(0x80000000u | (target_index & 0x3FFFFu) << 2 | extra_bits);
  }
  // Command 3 from six (x, y) pairs.
  ListAssembler& FrameParameters(std::initializer_list<std::pair<int16_t, int16_t>> points) {
    Word(CommandWord(3));
    for (const auto& [x, y] : points) Word(static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16 | static_cast<uint16_t>(y));
    return *this;
  }
  ListAssembler& ProjectionScale(float x, float y) { return Command(9, {F32(x), F32(y)}); }
  ListAssembler& LightDirection(float x, float y, float z) { return Command(10, {F32(x), F32(y), F32(z)}); }
  // Command 11 from rows 0-2 (row-major 3 x 4), written column by column.
  ListAssembler& ObjectMatrix(const float (&rows)[3][4]) {
    Word(CommandWord(11));
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 3; ++r) Word(F32(rows[r][c]));
    }
    return *this;
  }
  ListAssembler& Translation(float x, float y, float z) { return Command(12, {F32(x), F32(y), F32(z)}); }
  // Command 1 (or 17) with its three addresses and polygon limit.
  ListAssembler& DrawObject(uint32_t texture_coordinates, uint32_t attributes, uint32_t object, uint32_t limit,
                            uint32_t polygon_mode = 0, uint32_t number = 1) {
    return Command(number, {texture_coordinates, attributes, object, limit}, polygon_mode);
  }
  // Command 2 (or 18) with two start positions, the given nine-word strip records (header
  // first) and the end word.
  ListAssembler& DrawStripGroup(uint32_t texture_coordinates, uint32_t attributes, const float (&starts)[6],
                                const std::vector<std::vector<uint32_t>>& strips = {}, uint32_t end_word = 0,
                                uint32_t polygon_mode = 0, uint32_t number = 2) {
    Command(number, {texture_coordinates, attributes}, polygon_mode);
    for (float f : starts) Word(F32(f));
    for (const std::vector<uint32_t>& s : strips) {
      for (size_t i = 0; i < 9; ++i) Word(i < s.size() ? s[i] : 0);
    }
    return Word(end_word);
  }
  ListAssembler& End(uint32_t number = 15) { return Command(number); }

  // Writes the words big-endian from word `at` of the region (words past it are dropped).
  void WriteTo(rex::MutableByteView region, uint32_t at = 0) const {
    for (size_t i = 0; i < words_.size(); ++i) region.SetBe32((at + i) * 4, words_[i]);
  }

 private:
  std::vector<uint32_t> words_;
};

// Puts the list into the board's list memory at word `at` and fills the descriptor: start
// offset, the list memory's board address, and the polygon flag.
inline void PlaceFrame(const ListAssembler& list, uint32_t start_offset, uint8_t polygon_flag = 1, uint32_t at = 0) {
  list.WriteTo(title::board::GetListMemory(), at);
  const rex::MutableByteView descriptor = title::board::GetDisplayListDescriptor();
  descriptor.SetBe32(0, start_offset);
  descriptor.SetBe32(4, title::board::kGeometryRamViewAddress);
  descriptor.SetU8(20, polygon_flag);
}

// One frame's hand-over of the board's descriptor and blocks.
inline void HandOverFrame(uint8_t colours_changed = 0) {
  title::display::ProcessDisplayListFrame(title::board::GetDisplayListDescriptor(), title::board::GetColourBlock(),
                                          title::board::GetParameterBlock(), colours_changed, 0);
}

}  // namespace test::display
