// A coprocessor of the test's own: the state, a 128 KB shared RAM and a 256-word result
// area with guard words after it, reset as the board's link reset would, fed word by word
// through the reception.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "title/board/copro/copro.h"

namespace test::copro {

// Guard words after the result area; a flush must never touch them.
inline constexpr uint32_t kResultGuardWords = 16;
inline constexpr uint32_t kResultGuardValue = 0xA5A5A5A5u;

uint32_t F(float f);  // bit pattern of a single
float AsFloat(uint32_t bits);

class CoproHarness {
 public:
  // Builds the sine table, installs our tables and constants (the latter for every
  // coprocessor) and resets the state.
  CoproHarness();

  title::board::CoproState& state() { return *state_; }
  // Resets as the board's link reset does (state cleared, link areas kept).
  void Reset();

  // Sends the words in order; returns each call's value.
  std::vector<int32_t> SendAll(std::initializer_list<uint32_t> words);
  std::vector<int32_t> SendAll(const std::vector<uint32_t>& words);
  // Sends the words; returns the last call's value.
  int32_t Send(std::initializer_list<uint32_t> words);
  int32_t Send(const std::vector<uint32_t>& words);
  // Sends a command and its parameters and returns the results it flushed (value / 4 words
  // of the result area); an empty vector while the command still collects.
  std::vector<uint32_t> Run(uint32_t command, std::initializer_list<uint32_t> parameters);
  std::vector<uint32_t> Run(uint32_t command, const std::vector<uint32_t>& parameters);

  uint32_t Result(uint32_t i) const;  // result-area word i
  bool GuardsIntact() const;

  // The shared RAM, by word index (big-endian in memory).
  uint32_t Shared(uint32_t index) const;
  void SetShared(uint32_t index, uint32_t value);
  void SetSharedFloat(uint32_t index, float value) { SetShared(index, F(value)); }
  std::vector<uint8_t>& shared_bytes() { return shared_; }

  uint32_t Data(uint32_t index) const { return state_->dataMemory.at(index); }
  float DataFloat(uint32_t index) const { return AsFloat(Data(index)); }
  void SetData(uint32_t index, uint32_t value) { state_->dataMemory.at(index) = value; }
  void SetDataFloat(uint32_t index, float value) { SetData(index, F(value)); }

 private:
  std::unique_ptr<title::board::CoproState> state_;
  std::vector<uint8_t> shared_;
  std::vector<uint8_t> results_;
};

}  // namespace test::copro
