// The recording device: the game program's headless device (`--gpu.device=recording`, or no
// window) and the tests' device. Resources in host memory with reference counts, a journal of
// every call, the device state readable through BasicDevice, and at every draw a snapshot of
// what the GPU would read. No pixels are drawn.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d/basic_device.h"

namespace platform::d3d {

struct ElementSnapshot {
  VertexElement element;
  // One value per vertex drawn (four floats; missing components 0, 0, 0, 1). An element
  // whose stream has no buffer reads zeros.
  std::vector<std::array<float, 4>> values;
  // The raw bytes per vertex for colours of four bytes (declaration type 0x1A2086).
  std::vector<std::array<uint8_t, 4>> bytes;
};

struct SamplerSnapshot {
  Texture* texture = nullptr;
  uint32_t format = 0;
  FetchConstantFields state;
};

struct DrawSnapshot {
  uint32_t primitive = 0, first = 0, count = 0;
  // The vertices in drawing order, relative to the draw's first vertex: a quad list is
  // drawn as triangles (0, 1, 2), (0, 2, 3) per quad; other types keep their order.
  std::vector<uint32_t> order;
  std::vector<ElementSnapshot> elements;
  std::string vertex_shader, pixel_shader;
  ConstantBank vertex_constants{}, pixel_constants{};
  std::array<SamplerSnapshot, kSamplerCount> samplers{};
  Viewport viewport;
  ScissorRect scissor;
  bool scissor_test = false;
  uint32_t blend_word = 0;
  BlendState blend;
  bool depth_test = false, depth_write = false;
  uint32_t depth_func = 0;
  CullState cull;
  uint32_t color_mask = 0;
  bool alpha_test = false;
  uint32_t alpha_func = 0, alpha_ref = 0;
  float point_size = 0.0f;
  Surface* target = nullptr;
  Surface* depth_target = nullptr;

  // The element of a usage and usage index, or null.
  const ElementSnapshot* Find(uint8_t usage, uint8_t usage_index = 0) const;
};

class RecordingDevice final : public BasicDevice {
 public:
  explicit RecordingDevice(const PresentParameters& parameters = {}, uint32_t type = kDeviceTypeDraw);

  // Journal off (benchmarks): no journal lines and no snapshots.
  void SetRecording(bool on) {
    EnableJournal(on);
    snapshots_on_ = on;
  }
  const std::vector<DrawSnapshot>& draws() const { return draws_; }
  const std::vector<ClearCall>& clears() const { return clears_; }
  const std::vector<ResolveCall>& resolves() const { return resolves_; }
  const std::vector<Texture*>& swaps() const { return swaps_; }
  void ClearRecords();
  // The frame fence stays behind for this many polls after each swap.
  void SetGpuLatency(uint32_t polls) { latency_ = polls; }
  // Swaps keep sixty frames a second, as a display's vertical blank would pace them (headless
  // runs of the game program, whose timed waits count in real time); off by default.
  // Once the run's quit is requested (rex::app::RunQuitRequested) swaps go at once: the run's
  // last pictures are not held to the pace.
  void SetFramePacing(bool on) { paced_ = on; }
  // Swaps that kept the pace (each waited for its slot, or started the schedule anew).
  uint64_t paced_swaps() const { return paced_swaps_; }
  uint32_t draw_calls() const { return draw_calls_; }

 protected:
  void OnDraw(const DrawCall& call) override;
  void OnClear(const ClearCall& call) override;
  void OnResolve(const ResolveCall& call) override;
  void OnSwap(Texture* front) override;
  bool OnPollGpu() override;

 private:
  bool snapshots_on_ = true;
  std::vector<DrawSnapshot> draws_;
  std::vector<ClearCall> clears_;
  std::vector<ResolveCall> resolves_;
  std::vector<Texture*> swaps_;
  uint32_t latency_ = 0, behind_ = 0;
  uint32_t draw_calls_ = 0;
  bool paced_ = false;
  uint64_t paced_swaps_ = 0;
  std::chrono::steady_clock::time_point next_swap_{};
};

// Resolves the vertices of a draw as the GPU reads them (shared with the Vulkan device's
// tests): each element of `declaration` from its stream's GPU view.
std::vector<ElementSnapshot> ResolveVertices(const VertexDeclaration* declaration,
                                             const std::array<StreamBinding, kStreamCount>& streams,
                                             uint32_t first, uint32_t count);

}  // namespace platform::d3d
