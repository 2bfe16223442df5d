// Client arrays and array draws on the recording device: the setters and switches, the
// declaration choice, the primitive table, staging into scratch memory (checked on what the
// device reads), buffer-sourced draws and running out of scratch memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rex/base/log.h"
#include "testing/render/render_fixture.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

struct Vertex {
  float x, y, z;
  uint8_t r, g, b, a;
  float u, v;
};
static_assert(sizeof(Vertex) == 24);

class ClientArrayTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
    for (int i = 0; i < 8; ++i) {
      const float f = static_cast<float>(i);
      vertices_[i] = Vertex{f, 2 * f, 3 * f, static_cast<uint8_t>(10 * i), 20, 30, 255, f / 8, 1 - f / 8};
      positions_[3 * i] = f;
      positions_[3 * i + 1] = 2 * f;
      positions_[3 * i + 2] = 3 * f;
      colours_[4 * i] = static_cast<uint8_t>(10 * i);
      colours_[4 * i + 1] = 20;
      colours_[4 * i + 2] = 30;
      colours_[4 * i + 3] = 255;
      uvs_[2 * i] = f / 8;
      uvs_[2 * i + 1] = 1 - f / 8;
    }
  }
  ClientArrayState& state() { return Globals().clientArrays; }
  VertexArraySlot& slot(uint32_t i) { return state().arrays[i]; }
  size_t Lines(const std::string& prefix) {
    const auto& j = device().journal();
    return static_cast<size_t>(std::count_if(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  void EnableThree() {
    EnableClientArray(299);
    EnableClientArray(301);
    EnableClientArray(303);
  }
  // The resolved vertices of the last draw match vertices_[first..first + count).
  void ExpectDrawnVertices(uint32_t first, uint32_t count) {
    ASSERT_FALSE(device().draws().empty());
    const d3d::DrawSnapshot& d = device().draws().back();
    const d3d::ElementSnapshot* pos = d.Find(0);
    const d3d::ElementSnapshot* col = d.Find(10);
    const d3d::ElementSnapshot* uv = d.Find(5, 0);
    ASSERT_TRUE(pos && col && uv);
    for (uint32_t k = 0; k < count; ++k) {
      const Vertex& v = vertices_[first + k];
      EXPECT_EQ(pos->values[k][0], v.x) << k;
      EXPECT_EQ(pos->values[k][2], v.z) << k;
      EXPECT_EQ(col->bytes[k][0], v.r) << k;
      EXPECT_EQ(uv->values[k][1], v.v) << k;
    }
  }
  Vertex vertices_[8];
  float positions_[24];
  uint8_t colours_[32];
  float uvs_[16];
};

TEST_F(ClientArrayTest, StartUpAndSetters) {
  for (uint32_t i = 0; i < kArraySlotCount; ++i) {
    EXPECT_EQ(slot(i).enabled, 0);
    EXPECT_EQ(slot(i).stride, 16);
    EXPECT_EQ(slot(i).size, 4);
    EXPECT_EQ(slot(i).type, 353u);
    EXPECT_EQ(device().streams()[i].buffer, nullptr);
  }
  SetPositionArray(3, 353, 0, positions_);
  SetColorArray(4, 348, 0, colours_);
  SetTexCoordArray(2, 353, 0, uvs_);
  EXPECT_EQ(slot(0).stride, 12);
  EXPECT_EQ(slot(3).stride, 4);
  EXPECT_EQ(slot(8).stride, 8);
  EXPECT_EQ(slot(0).fromBuffer, 0u);
  SetPositionArray(3, 351, 12, colours_);  // not accepted: nothing changes
  EXPECT_EQ(slot(0).pointer, reinterpret_cast<uintptr_t>(positions_));
  SelectClientTextureUnit(543);
  SetTexCoordArray(2, 353, 0, uvs_);
  EnableClientArray(303);
  EXPECT_EQ(slot(10).enabled, 1);
  EXPECT_EQ(slot(10).pointer, reinterpret_cast<uintptr_t>(uvs_));
  DisableClientArray(303);
  EXPECT_EQ(slot(10).enabled, 0);
  DisableClientArray(300);
  EXPECT_EQ(slot(2).enabled, 0);
  // Kind 2573 is the primitive reset; unknown kinds do nothing.
  EnableClientArray(2573);
  EXPECT_EQ(device().render_state().primitive_reset, 1u);
  EXPECT_EQ(state().arrayFlags, 0x80u);
  DisableClientArray(2573);
  EXPECT_EQ(device().render_state().primitive_reset, 0u);
  EnableClientArray(302);
  // Slots past 15 and client units past 7 are refused (logged).
  rex::log::ScopedCapture capture;
  SetAttributeArray(16, 3, 353, 0, 0, positions_);
  EnableAttributeArray(16);
  SelectClientTextureUnit(549);
  SetTexCoordArray(2, 353, 0, uvs_);
  EnableClientArray(303);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 4u);
  SelectClientTextureUnit(541);
  SetAttributeArray(5, 2, 349, 1, 0, positions_);
  EXPECT_EQ(slot(5).stride, 4);
}

TEST_F(ClientArrayTest, ArraysInABufferBindTheirStreamsWhenSet) {
  uint32_t id = 0;
  GenerateBufferObjects(1, &id);
  BindBufferObject(kTargetArrayBuffer, id);
  SetBufferObjectData(kTargetArrayBuffer, sizeof vertices_, vertices_, 695);
  d3d::VertexBuffer* vb = Globals().bufferObjects.records[id - 1].vertexBuffer;
  SetPositionArray(3, 353, 32, nullptr);
  EXPECT_EQ(slot(0).fromBuffer, 1u);
  EXPECT_EQ(device().streams()[0].buffer, vb);
  EXPECT_EQ(device().streams()[0].stride, 32u);
  EXPECT_EQ(device().streams()[0].offset, 0u);
  SetColorArray(4, 348, 32, reinterpret_cast<const void*>(12));  // interleaved: binds nothing
  EXPECT_EQ(slot(3).fromBuffer, 1u);
  EXPECT_EQ(device().streams()[3].buffer, nullptr);
  SetColorArray(4, 348, 4, reinterpret_cast<const void*>(12));
  EXPECT_EQ(device().streams()[3].buffer, vb);
  // Binding another buffer later does not move an array already set.
  BindBufferObject(kTargetArrayBuffer, 0);
  EXPECT_EQ(slot(0).fromBuffer, 1u);
}

TEST_F(ClientArrayTest, DeclarationsPrimitivesAndInterleaving) {
  // Texture-coordinate slots 8 and 10: three sets.
  EnableAttributeArray(8);
  EnableAttributeArray(10);
  d3d::VertexDeclaration* d = SelectVertexDeclaration(state());
  EXPECT_EQ(d, Globals().vertexDeclarations[3]);
  EXPECT_EQ(d->elements.size(), 4u + 3u);
  EXPECT_EQ(d->elements.back().usage_index, 2);
  EXPECT_EQ(d->elements.back().stream, 10);
  SetAttributeArrayEnabled(state(), 8, 0);
  SetAttributeArrayEnabled(state(), 10, 0);
  SetColorArray(4, 348, 0, colours_);
  EnableClientArray(301);
  EXPECT_EQ(SelectVertexDeclaration(state()), Globals().vertexDeclarations[9]);
  EXPECT_EQ(Globals().vertexDeclarations[9]->elements[2].type, d3d::kDeclColorBytes);
  SetColorArray(4, 353, 0, colours_);
  EXPECT_EQ(SelectVertexDeclaration(state()), Globals().vertexDeclarations[0]);
  SetColorArray(4, 348, 0, colours_);
  DisableClientArray(301);
  EXPECT_EQ(SelectVertexDeclaration(state()), Globals().vertexDeclarations[0]);

  struct Prim {
    uint32_t mode;
    int32_t count;
    uint32_t type;
  };
  for (Prim p : {Prim{2, 3, 1}, Prim{3, 2, 2}, Prim{4, 3, 4}, Prim{5, 3, 3}, Prim{6, 3, 4}, Prim{7, 4, 6},
                 Prim{8, 4, 5}, Prim{9, 4, 13}, Prim{10, 4, 4}, Prim{11, 4, 13}, Prim{11, 5, 4}, Prim{0, 3, 4},
                 Prim{1, 3, 4}, Prim{12, 3, 4}})
    EXPECT_EQ(ConvertPrimitiveMode(p.mode, p.count), p.type) << p.mode << " " << p.count;

  // Interleaving: colour at A + 12 with stride 24 is inside, at A + 24 it is not.
  const uint8_t* a = reinterpret_cast<const uint8_t*>(vertices_);
  SetPositionArray(3, 353, 24, a);
  EnableClientArray(299);
  SetColorArray(4, 348, 24, a + 12);
  EnableClientArray(301);
  EXPECT_EQ(ArraysAreInterleaved(state()), 1);
  SetColorArray(4, 348, 24, a + 24);
  EXPECT_EQ(ArraysAreInterleaved(state()), 0);
  SetColorArray(4, 348, 24, a - 4);  // before the positions
  EXPECT_EQ(ArraysAreInterleaved(state()), 0);
  DisableClientArray(299);
  EXPECT_EQ(ArraysAreInterleaved(state()), 0);
}

TEST_F(ClientArrayTest, DefaultAttributeBufferHoldsTwelveVectors) {
  d3d::VertexBuffer* vb = state().defaultAttributeBuffer;
  ASSERT_NE(vb, nullptr);
  ASSERT_EQ(vb->gpu_size(), 192u);
  float f[48];
  std::memcpy(f, vb->gpu(), sizeof f);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(f[i], static_cast<float>(i / 4)) << i;
}

TEST_F(ClientArrayTest, SeparateArraysTakeThreeCopiesInterleavedOne) {
  SetPositionArray(3, 353, 0, positions_);
  SetColorArray(4, 348, 0, colours_);
  SetTexCoordArray(2, 353, 0, uvs_);
  EnableThree();
  device().ClearRecords();
  DrawArrayPrimitives(9, 0, 4);
  EXPECT_EQ(Lines("FlushRangeForGpu"), 3u);
  d3d::VertexBuffer* scratch = Globals().vertexScratch.buffers[Globals().scratchFrame].buffer;
  for (uint32_t s : {0u, 3u, 8u}) EXPECT_EQ(device().streams()[s].buffer, scratch) << s;
  ASSERT_EQ(device().draws().size(), 1u);
  EXPECT_EQ(device().draws()[0].primitive, d3d::kQuadList);
  EXPECT_EQ(device().declaration(), nullptr);  // unbound after the draw
  ExpectDrawnVertices(0, 4);

  const uint8_t* a = reinterpret_cast<const uint8_t*>(vertices_);
  SetPositionArray(3, 353, 24, a);
  SetColorArray(4, 348, 24, a + 12);
  SetTexCoordArray(2, 353, 24, a + 16);
  device().ClearRecords();
  DrawArrayPrimitives(7, 0, 4);
  EXPECT_EQ(Lines("FlushRangeForGpu"), 1u);
  ExpectDrawnVertices(0, 4);
  // A first vertex above 0 stays inside the copy: the draw reads vertices 2..5.
  device().ClearRecords();
  DrawArrayPrimitives(7, 2, 4);
  ExpectDrawnVertices(2, 4);
}

// Vertices in a heap block that ends with the last vertex the draw reads (position at 0,
// colour at 12, coordinates at 16, 24 bytes used): staging reads each array up to the last byte
// of its last element and no further, whether it copies the vertices in one piece or array by
// array. An enabled array that lives in a buffer object (as the board display leaves generic
// attributes 4 and 5) breaks the interleaving test and sends the draw down the array-by-array
// path, where a whole stride from the colours would run 12 bytes past the block.
TEST_F(ClientArrayTest, StagingReadsNoFurtherThanEachArraysLastElement) {
  uint32_t id = 0;
  GenerateBufferObjects(1, &id);
  struct Case {
    int32_t stride;
    bool bufferSlotEnabled;
    std::vector<uint32_t> copies;  // bytes of each copy: vertices 0..5 are staged
  };
  constexpr int32_t kFirst = 2, kCount = 4;
  for (const Case& c : {Case{24, false, {144}}, Case{24, true, {132, 124, 128}}, Case{32, false, {184}},
                        Case{32, true, {172, 164, 168}}}) {
    SCOPED_TRACE(testing::Message() << "stride " << c.stride << (c.bufferSlotEnabled ? ", buffer slot on" : ""));
    const size_t size = size_t(kFirst + kCount - 1) * size_t(c.stride) + 24;
    const auto block = std::make_unique<uint8_t[]>(size);
    for (int32_t i = 0; i < kFirst + kCount; ++i) std::memcpy(block.get() + size_t(i) * size_t(c.stride), &vertices_[i], 24);
    BindBufferObject(kTargetArrayBuffer, id);
    SetAttributeArray(5, 1, 353, 0, 32, reinterpret_cast<const void*>(uintptr_t{24}));
    SetAttributeArrayEnabled(state(), 5, c.bufferSlotEnabled ? 1 : 0);
    BindBufferObject(kTargetArrayBuffer, 0);
    SetPositionArray(3, 353, c.stride, block.get());
    SetColorArray(4, 348, c.stride, block.get() + 12);
    SetTexCoordArray(2, 353, c.stride, block.get() + 16);
    EnableThree();
    device().ClearRecords();
    DrawArrayPrimitives(7, kFirst, kCount);
    std::vector<uint32_t> copies;
    for (const std::string& line : device().journal())
      if (line.rfind("FlushRangeForGpu(", 0) == 0) copies.push_back(static_cast<uint32_t>(std::stoul(line.substr(17))));
    EXPECT_EQ(copies, c.copies);
    ExpectDrawnVertices(kFirst, kCount);
  }
}

TEST_F(ClientArrayTest, BufferDrawsArePassedOnUnchanged) {
  uint32_t id = 0;
  GenerateBufferObjects(1, &id);
  BindBufferObject(kTargetArrayBuffer, id);
  SetBufferObjectData(kTargetArrayBuffer, 64 * 24, nullptr, 695);
  SetPositionArray(3, 353, 24, nullptr);
  EnableClientArray(299);
  device().ClearJournal();
  DrawArrayPrimitives(9, 12, 40);
  EXPECT_EQ(device().journal(), (std::vector<std::string>{"DrawPrimitiveBatch(13, 12, 40)"}));
  DrawArrayPrimitives(9, 0, 0);  // no vertices: nothing
  DrawArrayPrimitives(9, 0, -1);
  EXPECT_EQ(device().journal().size(), 1u);
}

TEST_F(ClientArrayTest, ADrawPastTheScratchSpaceIsDroppedAndTheNextFrameDraws) {
  rex::log::ScopedCapture capture;
  SetPositionArray(3, 353, 0, positions_);
  SetColorArray(4, 348, 0, colours_);
  SetTexCoordArray(2, 353, 0, uvs_);
  EnableThree();
  auto& b = Globals().vertexScratch.buffers[Globals().scratchFrame];
  b.used = kVertexScratchBytes - 64;  // room for the positions and colours, not the coordinates
  b.nextAddress = b.baseAddress + b.used;
  device().ClearRecords();
  DrawArrayPrimitives(9, 0, 4);
  EXPECT_TRUE(device().draws().empty());
  EXPECT_EQ(Globals().droppedDraws, 1u);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 1u);
  // A size past the scratch buffer is refused before any copy.
  DrawArrayPrimitives(9, 0, 0x7FFFFFFF);
  EXPECT_EQ(Globals().droppedDraws, 2u);
  PresentRenderFrame();
  device().ClearRecords();
  DrawArrayPrimitives(9, 0, 4);
  ASSERT_EQ(device().draws().size(), 1u);
  ExpectDrawnVertices(0, 4);
}

// A dropped draw's warning names its cause, each cause once a frame.
TEST_F(ClientArrayTest, ADroppedDrawNamesItsCause) {
  struct Case {
    const char* what;
    int32_t stride, first, count;
    bool fill_scratch;
    std::string cause;
  };
  const Case cases[] = {
      {"first below 0", 12, -1, 4, false, "its first vertex -1 is below 0"},
      {"stride below 0", -12, 0, 4, false, "an array's stride -12 is not above 0"},
      {"extent past the scratch buffer", 12, 0, 0x200000, false,
       "its arrays span 25165824 bytes, more than the 1310720 bytes of vertex scratch memory"},
      {"scratch used up", 12, 0, 4, true, "the frame's " + std::to_string(Globals().vertexScratch.capacity) +
                                              " bytes of vertex scratch memory are used up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresentRenderFrame();
    SetPositionArray(3, 353, c.stride, positions_);
    EnableClientArray(299);
    if (c.fill_scratch) {
      auto& b = Globals().vertexScratch.buffers[Globals().scratchFrame];
      b.used = kVertexScratchBytes - 16;
      b.nextAddress = b.baseAddress + b.used;
    }
    rex::log::ScopedCapture capture;
    const uint32_t dropped = Globals().droppedDraws;
    device().ClearRecords();
    DrawArrayPrimitives(9, c.first, c.count);
    DrawArrayPrimitives(9, c.first, c.count);
    EXPECT_TRUE(device().draws().empty());
    EXPECT_EQ(Globals().droppedDraws, dropped + 2);
    const std::vector<std::string> messages = capture.sink().Messages("render");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("a draw was dropped: " + c.cause), std::string::npos) << messages[0];
  }
}

}  // namespace
}  // namespace title::render
