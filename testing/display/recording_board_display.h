// A board display that records what the display-list processing calls on it: every call as a
// line in `calls`, and the parameter blocks, polygons and hand-overs as values. Its shared
// reference block is its own, so tests read the use count directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "title/memory/memory.h"
#include "title/display/display.h"

namespace test::display {

class RecordingBoardDisplay final : public title::display::BoardDisplay {
 public:
  struct Polygon {
    title::display::PolygonDrawRecord record;
    float sortKey;
  };
  struct HandOver {
    const title::display::ConvertedVertex* vertices;
    uint32_t count;
  };

  RecordingBoardDisplay();

  // {this, block()}, with the block's use count as it stands (no use is added).
  title::display::BoardDisplayRef Ref() { return {this, &block_}; }
  title::memory::SharedRefBlock& block() { return block_; }
  // Publishes the display as the board display reference (one use more), and withdraws it.
  void Publish();
  static void Withdraw();
  void Clear();

  void SetBoardViewport(float source_width, float source_height) override;
  void StoreParameterBlock(const title::display::FrameParameterBlock& block) override;
  void SetProjectionScale(float x, float y) override;
  void SetProjectionMode(uint8_t perspective) override;
  void SetDepthRange(float near_depth, float far_depth) override;
  void AppendAuxMatrix(const float* matrix16) override;
  void AppendAuxTriple(const float* triple) override;
  void SubmitPolygonData(const title::display::PolygonDrawRecord& record, float sort_key) override;
  void FinishFrameBatches(const title::display::ConvertedVertex* vertices, uint32_t vertex_count) override;
  void BindBoardTexture(uint32_t texture_unit, title::render::TextureRecord* texture, uint32_t filter) override;
  void SetTextureEnvironmentValue(float value) override;
  void SetScalingMode(uint32_t mode) override;
  void SetPictureLevel(float level) override;
  void ApplyPictureLevel() override;

  std::vector<std::string> calls;
  std::vector<title::display::FrameParameterBlock> blocks;
  std::vector<Polygon> polygons;
  std::vector<HandOver> handOvers;
  std::vector<title::render::TextureRecord*> boundTextures;
  // When false only the value lists fill (benchmarks).
  bool recordCalls = true;
  // When set, each call's line ends with what it returns: what a test reads of the world at the
  // moment of the call.
  std::function<std::string()> probe;

 private:
  void Record(std::string line);
  title::memory::SharedRefBlock block_;
};

}  // namespace test::display
