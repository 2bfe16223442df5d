/*
 * Records what a GPU would be asked to do instead of drawing it. Each draw gathers the bound state
 * and its decoded vertices into one snapshot, while clears, resolves and swaps are kept as they
 * arrive. A swap also sets the fence counter that later polls run down, and can hold the caller to
 * sixty swaps a second. Turning snapshots off leaves the draw count, the fence and the pacing at
 * work.
 */
#include "platform/d3d/recording_device.h"

#include <algorithm>
#include <thread>

#include "rex/app/app.h"

namespace platform::d3d {

// The first match wins, and the pointer leads into this snapshot's own elements, so it must not
// outlive them.
const ElementSnapshot* DrawSnapshot::Find(uint8_t usage, uint8_t usage_index) const {
  for (const auto& e : elements)
    if (e.element.usage == usage && e.element.usage_index == usage_index) return &e;
  return nullptr;
}

std::vector<ElementSnapshot> ResolveVertices(const VertexDeclaration* decl,
                                             const std::array<StreamBinding, kStreamCount>& streams,
                                             uint32_t first, uint32_t count) {
  std::vector<ElementSnapshot> out;
  if (!decl) return out;
  for (const VertexElement& el : decl->elements) {
    ElementSnapshot s;
    s.element = el;
    // The remainder keeps the index inside the array: a stream number equal to kStreamCount reads
    // stream 0.
    const StreamBinding& b = streams[el.stream % kStreamCount];
    bool colour_bytes = el.type == kDeclColorBytes;
    uint32_t bytes = GetDeclTypeSize(el.type);
    for (uint32_t k = 0; k < count; ++k) {
      std::array<float, 4> v{0, 0, 0, 0};
      std::array<uint8_t, 4> raw{0, 0, 0, 0};
      if (b.buffer && b.buffer->gpu() && bytes) {
        // With buffer offset 16, stride 24, first 2 and element offset 12, vertex k = 1 is read at
        // 16 + 3 * 24 + 12 = 100.
        uint64_t at = uint64_t{b.offset} + uint64_t{first + k} * b.stride + el.offset;
        if (at < b.buffer->gpu_size()) {
          size_t left = b.buffer->gpu_size() - static_cast<size_t>(at);
          const uint8_t* p = b.buffer->gpu() + at;
          // Passing the bytes left lets an element cut off by the buffer's end read its defaults,
          // 0, 0, 0, 1 for three floats. One that starts past the end keeps the four zeros set
          // above.
          v = ReadVertexElement(el.type, p, left);
          if (colour_bytes && left >= 4) std::copy(p, p + 4, raw.begin());
        }
      }
      // Pushed even when nothing could be read, so that values[k] stays vertex k.
      s.values.push_back(v);
      if (colour_bytes) s.bytes.push_back(raw);
    }
    out.push_back(std::move(s));
  }
  return out;
}

RecordingDevice::RecordingDevice(const PresentParameters& parameters, uint32_t type)
    : BasicDevice(type, parameters) {}

// The draw count, the fence and the pacing schedule are left as they are.
void RecordingDevice::ClearRecords() {
  draws_.clear();
  clears_.clear();
  resolves_.clear();
  swaps_.clear();
  ClearJournal();
}

void RecordingDevice::OnDraw(const DrawCall& call) {
  ++draw_calls_;
  if (!snapshots_on_) return;
  DrawSnapshot d;
  d.primitive = call.primitive;
  d.first = call.first;
  d.count = call.count;
  if (call.primitive == kQuadList) {
    // Starts at 0, not call.first, because the elements below are already resolved from call.first
    // and the order indexes straight into their values.
    d.order = QuadListIndices(0, call.count);
  } else {
    d.order.resize(call.count);
    for (uint32_t i = 0; i < call.count; ++i) d.order[i] = i;
  }
  d.elements = ResolveVertices(EffectiveDeclaration(), streams(), call.first, call.count);
  d.vertex_shader = vertex_shader() ? vertex_shader()->info.name : "";
  d.pixel_shader = pixel_shader() ? pixel_shader()->info.name : "";
  d.vertex_constants = constants(0);
  d.pixel_constants = constants(1);
  for (uint32_t u = 0; u < kSamplerCount; ++u) {
    d.samplers[u].texture = sampler_texture(u);
    d.samplers[u].format = d.samplers[u].texture ? d.samplers[u].texture->format : 0;
    d.samplers[u].state = DecodeFetchConstant(fetch_constants[u]);
  }
  const RenderState& s = render_state();
  d.viewport = s.viewport;
  d.scissor = s.scissor;
  d.scissor_test = s.scissor_test != 0;
  d.blend_word = s.blend_word[0];
  d.blend = DecodeBlendWord(s.blend_word[0]);
  d.depth_test = s.depth_test != 0;
  d.depth_write = s.depth_write != 0;
  d.depth_func = s.depth_func;
  d.cull = DecodeCullCode(s.cull_code);
  d.color_mask = s.color_mask;
  d.alpha_test = s.alpha_test != 0;
  d.alpha_func = s.alpha_func;
  d.alpha_ref = s.alpha_ref;
  d.point_size = s.point_size;
  d.target = render_target(0);
  d.depth_target = depth_stencil();
  draws_.push_back(std::move(d));
}

void RecordingDevice::OnClear(const ClearCall& call) {
  if (snapshots_on_) clears_.push_back(call);
}

void RecordingDevice::OnResolve(const ResolveCall& call) {
  if (snapshots_on_) resolves_.push_back(call);
}

void RecordingDevice::OnSwap(Texture* front) {
  if (snapshots_on_) swaps_.push_back(front);
  // Set anew, not added to: polls still owed from an earlier swap are forgotten.
  behind_ = latency_;
  if (!paced_ || rex::app::RunQuitRequested()) return;
  ++paced_swaps_;
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::nanoseconds kPeriod{16'666'667};
  const Clock::time_point now = Clock::now();
  // The first swap, or one more than a period late: the schedule starts again here.
  if (next_swap_ == Clock::time_point{} || now > next_swap_ + kPeriod) {
    // After a long stall the lost slots are dropped rather than made up with a burst of swaps. Due
    // at 100 ms but arriving at 120, the next slot is about 136.7.
    next_swap_ = now + kPeriod;
    return;
  }
  if (next_swap_ > now) rex::app::SleepUntilOrQuit(next_swap_);
  // Counted from the slot, not from now, so small delays do not add up: due at 100 ms and arriving
  // at 105, the next slot is still about 116.7.
  next_swap_ += kPeriod;
}

bool RecordingDevice::OnPollGpu() {
  if (behind_ == 0) return false;
  --behind_;
  return true;
}

}  // namespace platform::d3d
