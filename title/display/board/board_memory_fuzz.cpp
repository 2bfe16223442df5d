// The board display and the tile layers over board memory as the emulated program wrote it.
// The first byte chooses the case:
//   bit 0 clear: a frame of polygons. A 16-bit vertex count and that many converted vertices
//     (32 bytes each), then up to 256 12-byte polygon records (flags, shading word, projection centre,
//     lighting byte, first vertex, sort key, and an operation byte: texture none/0/1, a new
//     parameter block, a new projection mode), submitted, closed and drawn on a recording
//     device. Every draw stays inside the vertex ring's buffer.
//   bit 0 set: the tile textures from a display snapshot whose first bytes are the input
//     (display RAM, layer registers, ring indices, line tables); bits 1 and 3-5 together convert
//     the pattern RAM, bit 2 the colour table; then the frame end queues the next register set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "testing/ui/video_mode.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "rex/ui/video_mode.h"
#include "testing/title_values/render_values.h"
#include "title/board/board.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/display/display.h"
#include "title/render/device/render_device.h"
#include "title/render/render.h"

namespace {

using namespace title;

constexpr memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 4u << 20, 32, memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 16u << 20, 32, "fuzz.main"},
};
constexpr size_t kPolygonRecordSize = 12;
// More polygons only repeat the drawing code at the recording device's cost per draw.
constexpr size_t kMaxPolygonRecords = 256;

struct Layer {
  Layer() {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    rex::kernel::ResetKernelForTest();
    memory::ResetMemoryManager();
    render::ResetRenderAllocator();
    memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    render::ConstructRenderGlobals();
    render::InitSecondModeRecord();
    platform::d3d::SetDeviceFactory([](uint32_t type, const platform::d3d::PresentParameters& p) {
      return std::unique_ptr<platform::d3d::Device>(new platform::d3d::RecordingDevice(p, type));
    });
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{1280, 720, false}; });
    if (render::CreateRenderDevice() != 1) __builtin_trap();
    // The devices go before the statics they were registered with.
    std::atexit([] {
      render::ReleaseRenderDevice();
      platform::d3d::DestroyDevices();
    });
    device = static_cast<platform::d3d::RecordingDevice*>(platform::d3d::CurrentDevice());
    display::ResetDisplayOptions();
    display::InstallDisplayUpperCalls();
    display::CreateBoardDisplay();
    board_display = display::PublishedBoardDisplayObject();
    if (board_display == nullptr) __builtin_trap();
    board_display->ComputeBoardViewport(496.0f, 384.0f);
    for (render::TextureRecord& t : textures) {
      render::GenerateTextureObjects(1, &t.textureId);
      t.target = 286;
    }
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    const uint32_t block = memory::HeapAllocate(6, display::kTileLayerBufferSize, 0, 16);
    if (display::InitTileRenderer(block, display::kTileLayerBufferSize) != 1) __builtin_trap();
    snapshot = std::make_unique<board::DisplaySnapshot>();
  }
  rex::memory::ScopedGuestArena arena;
  rex::ppc::ScopedFunctionRegistry registry;
  platform::d3d::RecordingDevice* device = nullptr;
  display::BoardDisplayObject* board_display = nullptr;
  render::TextureRecord textures[2] = {};
  std::unique_ptr<board::DisplaySnapshot> snapshot;
};

void Frame(Layer& layer, const uint8_t* data, size_t size) {
  display::BoardDisplayObject& d = *layer.board_display;
  if (size < 2) return;
  const size_t wanted = rex::LoadBe16(data);
  data += 2;
  size -= 2;
  const size_t count = wanted * sizeof(display::ConvertedVertex) <= size ? wanted : size / sizeof(display::ConvertedVertex);
  // A copy exactly the vertices' size, so a read past them is seen.
  std::vector<display::ConvertedVertex> vertices(count);
  if (count != 0) std::memcpy(vertices.data(), data, count * sizeof(display::ConvertedVertex));
  data += count * sizeof(display::ConvertedVertex);
  size -= count * sizeof(display::ConvertedVertex);
  // A frame of its own, as the program clears the batches at each frame's end: else every input
  // would draw the polygons of all before it, and once a frame's 65,535 were reached take none.
  display::ClearBoardDisplayBatches();
  d.StoreParameterBlock({0, 0, 496, 384, 248, 192, 248, 192, 248, 192, 248, 192});
  size_t submitted = 0;
  for (size_t n = 0; n < kMaxPolygonRecords && size >= kPolygonRecordSize;
       ++n, ++submitted, data += kPolygonRecordSize, size -= kPolygonRecordSize) {
    const uint8_t op = data[11];
    if ((op & 4) != 0) {
      display::FrameParameterBlock block;
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(data[i]) * 4.0f;
      d.StoreParameterBlock(block);
    }
    if ((op & 8) != 0) d.SetProjectionMode(data[0]);
    display::PolygonDrawRecord p;
    p.polygon_flags = rex::LoadBe16(data);
    p.shading_word = rex::LoadBe16(data + 2);
    p.polygon_mode = data[4];
    p.lighting_byte = data[5];
    p.first_vertex = rex::LoadBe16(data + 6);
    const uint32_t texture = op & 3;
    p.texture = texture == 0 || texture == 3 ? nullptr : &layer.textures[texture - 1];
    float key;
    std::memcpy(&key, data + 8, sizeof key);  // three bytes of key and the operation byte
    d.SubmitPolygonData(p, key);
  }
  d.FinishFrameBatches(vertices.empty() ? nullptr : vertices.data(), static_cast<uint32_t>(vertices.size()));
  // The frame holds this input's polygons only.
  if (d.batches.polygonEntries.size() > submitted) __builtin_trap();
  layer.device->ClearRecords();
  display::DrawPolygonBatches(d);
  const display::VertexBufferRing& ring = d.vertexRing;
  for (const platform::d3d::DrawSnapshot& draw : layer.device->draws()) {
    if (uint64_t{draw.first} + draw.count > ring.capacity) __builtin_trap();
  }
  layer.device->ClearRecords();
}

void Tiles(Layer& layer, uint8_t control, const uint8_t* data, size_t size) {
  board::DisplaySnapshot& s = *layer.snapshot;
  const size_t n = size < board::DisplaySnapshot::kSize ? size : board::DisplaySnapshot::kSize;
  std::memset(s.Bytes().data(), 0, board::DisplaySnapshot::kSize);
  if (n != 0) std::memcpy(s.Bytes().data(), data, n);
  // The pattern RAM's conversion (a megabyte of texels, five times the rest) runs for one tile
  // input in sixteen.
  display::UpdateTileTextures((control & 0x3A) == 0x3A ? 1 : 0, (control >> 2) & 1, s);
  display::QueueTileUpload(s);
  // The ring's write index is 0 or 1 whatever the snapshot held; a count the input left at 0
  // counts the one set queued.
  if (s.WriteIndex() > 1) __builtin_trap();
  if (n <= board::DisplaySnapshot::kSetCountOffset && s.SetCount() != 1) __builtin_trap();
  layer.device->ClearRecords();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layer* layer = new Layer;
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    Frame(*layer, data + 1, size - 1);
  } else {
    Tiles(*layer, data[0], data + 1, size - 1);
  }
  return 0;
}
