// Buffer objects: ids, bindings, storage, upload, map and unmap, and the deferred releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "rex/base/log.h"
#include "testing/render/render_fixture.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

class BufferObjectTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
  }
  BufferObjectTable& table() { return Globals().bufferObjects; }
  BufferObject& record(uint32_t id) { return table().records[id - 1]; }
  size_t Lines(const std::string& prefix) {
    const auto& j = device().journal();
    return static_cast<size_t>(std::count_if(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

TEST_F(BufferObjectTest, IdsAndBindings) {
  uint32_t ids[3] = {9, 9, 9};
  GenerateBufferObjects(3, ids);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[2], 3u);
  EXPECT_EQ(table().allocCursor, 3u);
  EXPECT_NE(record(2).flags & kBufferInUse, 0u);
  GenerateBufferObjects(0, ids);  // nothing
  GenerateBufferObjects(1, nullptr);
  EXPECT_EQ(table().allocCursor, 3u);

  BindBufferObject(kTargetArrayBuffer, 5000);
  EXPECT_EQ(GetBoundBufferId(table(), kTargetArrayBuffer), 5000u);
  BindBufferObject(kTargetArrayBuffer, 5001);
  EXPECT_EQ(GetBoundBufferId(table(), kTargetArrayBuffer), 5000u);
  BindBufferObject(kTargetArrayBuffer, 0x80000001u);
  EXPECT_EQ(GetBoundBufferId(table(), kTargetArrayBuffer), 5000u);
  BindBufferObject(kTargetPixelBufferA, 0);
  EXPECT_EQ(table().lastBound, nullptr);
  BindBufferObject(kTargetArrayBuffer, 0);
  EXPECT_EQ(GetBoundBufferId(table(), kTargetArrayBuffer), 0u);
  BindBufferObject(700, 2);  // another target: nothing
  EXPECT_EQ(GetBoundBufferId(table(), 700), 0u);
  BindBufferObject(kTargetIndexBuffer, 2);
  uint32_t out = 0;
  GetRenderStateValue(684, &out);
  EXPECT_EQ(out, 2u);
  GetRenderStateValue(683, &out);
  EXPECT_EQ(out, 0u);

  // Too few free records from the cursor on: all zeros, and the records taken are free again.
  for (uint32_t i = 3; i < kBufferObjectCount - 2; ++i) table().records[i].flags = kBufferInUse;
  table().allocCursor = 0;
  uint32_t many[3] = {7, 7, 7};
  GenerateBufferObjects(3, many);
  EXPECT_EQ(many[0], 0u);
  EXPECT_EQ(many[2], 0u);
  EXPECT_EQ(record(4999).flags, 0u);
  EXPECT_EQ(record(5000).flags, 0u);
  EXPECT_EQ(table().allocCursor, 0u);
  GenerateBufferObjects(2, many);  // exactly the last two: they fit
  EXPECT_EQ(many[0], 4999u);
  EXPECT_EQ(many[1], 5000u);
}

TEST_F(BufferObjectTest, StorageGrowsAndUploadsReachTheGpu) {
  uint32_t id = 0;
  GenerateBufferObjects(1, &id);
  BindBufferObject(kTargetArrayBuffer, id);
  device().ClearJournal();
  SetBufferObjectData(kTargetArrayBuffer, 4096, nullptr, 695);
  EXPECT_EQ(record(id).storageSize, 4096u);
  ASSERT_NE(record(id).vertexBuffer, nullptr);
  d3d::VertexBuffer* first = record(id).vertexBuffer;
  EXPECT_EQ(first->size(), 4096u);
  EXPECT_EQ(Lines("LockVertexBuffer"), 0u);  // no data: nothing locked
  SetBufferObjectData(kTargetArrayBuffer, 1024, nullptr, 695);
  EXPECT_EQ(record(id).vertexBuffer, first);
  EXPECT_EQ(record(id).storageSize, 4096u);
  std::vector<uint8_t> bytes(8192);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  SetBufferObjectData(kTargetArrayBuffer, 8192, bytes.data(), 695);
  ASSERT_NE(record(id).vertexBuffer, nullptr);
  EXPECT_EQ(record(id).vertexBuffer->size(), 8192u);
  EXPECT_EQ(record(id).storageSize, 8192u);
  EXPECT_EQ(std::memcmp(record(id).vertexBuffer->gpu(), bytes.data(), 8192), 0);  // the unlock handed it over
  // Index data the same way; heap data into the title's heap.
  GenerateBufferObjects(1, &id);
  BindBufferObject(kTargetIndexBuffer, id);
  SetBufferObjectData(kTargetIndexBuffer, 64, bytes.data(), 695);
  ASSERT_NE(record(id).indexBuffer, nullptr);
  EXPECT_EQ(std::memcmp(record(id).indexBuffer->gpu(), bytes.data(), 64), 0);
  GenerateBufferObjects(1, &id);
  BindBufferObject(kTargetPixelBufferB, id);
  SetBufferObjectData(kTargetPixelBufferB, 100, bytes.data(), 695);
  ASSERT_NE(record(id).memory, 0u);
  EXPECT_EQ(std::memcmp(arena().ToHost(record(id).memory), bytes.data(), 100), 0);
}

TEST_F(BufferObjectTest, MapAndUnmap) {
  uint32_t ids[2] = {};
  GenerateBufferObjects(2, ids);
  BindBufferObject(kTargetArrayBuffer, ids[0]);
  SetBufferObjectData(kTargetArrayBuffer, 256, nullptr, 695);
  uint8_t* p = static_cast<uint8_t*>(MapBufferObject(kTargetArrayBuffer, 687));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MapBufferObject(kTargetArrayBuffer, 687), nullptr);  // mapped already
  std::memset(p, 0xAB, 256);
  EXPECT_EQ(record(ids[0]).vertexBuffer->gpu()[0], 0);  // not yet the device's
  EXPECT_EQ(UnmapBufferObject(kTargetArrayBuffer), 1);
  EXPECT_EQ(record(ids[0]).vertexBuffer->gpu()[255], 0xAB);
  EXPECT_EQ(UnmapBufferObject(kTargetArrayBuffer), 0);
  // Heap targets map their block and unmap without a device call.
  BindBufferObject(kTargetPixelBufferA, ids[1]);
  SetBufferObjectData(kTargetPixelBufferA, 64, nullptr, 695);
  EXPECT_EQ(MapBufferObject(kTargetPixelBufferA, 687), arena().ToHost(record(ids[1]).memory));
  device().ClearJournal();
  EXPECT_EQ(UnmapBufferObject(kTargetPixelBufferA), 1);
  EXPECT_TRUE(device().journal().empty());
  // Nothing bound to 682: every call does nothing.
  SetBufferObjectData(kTargetIndexBuffer, 64, nullptr, 695);
  EXPECT_EQ(MapBufferObject(kTargetIndexBuffer, 687), nullptr);
  EXPECT_EQ(UnmapBufferObject(kTargetIndexBuffer), 0);
  EXPECT_EQ(MapBufferObject(999, 687), nullptr);
}

// A map locks the bytes the last data call defined and an upload the bytes it writes, so an
// unlock hands over to the GPU exactly those, not the whole storage (a smaller data call keeps
// the larger storage in place).
TEST_F(BufferObjectTest, AnUnmapHandsOverOnlyTheDefinedBytes) {
  uint32_t id = 0;
  GenerateBufferObjects(1, &id);
  BindBufferObject(kTargetArrayBuffer, id);
  SetBufferObjectData(kTargetArrayBuffer, 4096, nullptr, 695);
  SetBufferObjectData(kTargetArrayBuffer, 256, nullptr, 695);
  d3d::VertexBuffer* b = record(id).vertexBuffer;
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->size(), 4096u);
  uint8_t* p = static_cast<uint8_t*>(MapBufferObject(kTargetArrayBuffer, 687));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 4096);  // past the defined bytes too: those stay the CPU's
  b->ClearDirty();
  ASSERT_EQ(UnmapBufferObject(kTargetArrayBuffer), 1);
  EXPECT_EQ(b->dirty_begin(), 0u);
  EXPECT_EQ(b->dirty_end(), 256u);
  EXPECT_EQ(b->gpu()[255], 0xAB);
  EXPECT_EQ(b->gpu()[256], 0);

  const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  b->ClearDirty();
  device().ClearJournal();
  UploadBufferContents(table(), kTargetArrayBuffer, 1000, 16, data);
  EXPECT_EQ(Lines("LockVertexBuffer(vb"), 1u);
  EXPECT_EQ(b->dirty_begin(), 1000u);
  EXPECT_EQ(b->dirty_end(), 1016u);
  EXPECT_EQ(std::memcmp(b->gpu() + 1000, data, 16), 0);
  EXPECT_EQ(b->gpu()[1016], 0);
  EXPECT_EQ(std::memcmp(p + 1000, data, 16), 0);  // the CPU copy holds it too

  // A larger data call defines more again: the next map hands over all of it.
  SetBufferObjectData(kTargetArrayBuffer, 4096, nullptr, 695);
  ASSERT_NE(MapBufferObject(kTargetArrayBuffer, 687), nullptr);
  ASSERT_EQ(UnmapBufferObject(kTargetArrayBuffer), 1);
  EXPECT_EQ(b->gpu()[4095], 0xAB);
}

// A record holds one storage; a released storage is never used again; failed creation leaves
// no storage; uploads past the storage are refused.
TEST_F(BufferObjectTest, StorageMends) {
  rex::log::ScopedCapture capture;
  uint32_t id = 0;
  GenerateBufferObjects(1, &id);
  BindBufferObject(kTargetArrayBuffer, id);
  BindBufferObject(kTargetPixelBufferA, id);
  SetBufferObjectData(kTargetArrayBuffer, 64, nullptr, 695);
  ASSERT_NE(record(id).vertexBuffer, nullptr);
  SetBufferObjectData(kTargetPixelBufferA, 128, nullptr, 695);  // larger: replaces the vertex buffer
  EXPECT_EQ(record(id).vertexBuffer, nullptr);
  EXPECT_NE(record(id).memory, 0u);
  EXPECT_EQ(MapBufferObject(kTargetArrayBuffer, 687), nullptr);  // no vertex buffer to lock
  EXPECT_EQ(UnmapBufferObject(kTargetArrayBuffer), 0);
  // A size the device refuses: no storage at all.
  uint32_t other = 0;
  GenerateBufferObjects(1, &other);
  BindBufferObject(kTargetArrayBuffer, other);
  SetBufferObjectData(kTargetArrayBuffer, 0, nullptr, 695);
  EXPECT_EQ(record(other).flags & kBufferHasStorage, 0u);
  EXPECT_EQ(record(other).storageSize, 0u);
  EXPECT_EQ(MapBufferObject(kTargetArrayBuffer, 687), nullptr);
  // An upload past the storage is refused.
  const uint8_t data[32] = {1, 2, 3};
  SetBufferObjectData(kTargetArrayBuffer, 16, data, 695);
  UploadBufferContents(table(), kTargetArrayBuffer, 8, 16, data);
  EXPECT_EQ(record(other).vertexBuffer->gpu()[8], 0);
  UploadBufferContents(table(), kTargetArrayBuffer, 0xFFFFFFF8u, 16, data);  // no wrap
  EXPECT_GE(capture.sink().Count("render", rex::log::Level::kWarning), 3u);
}

TEST_F(BufferObjectTest, DeferredReleasesWaitOneFrameAcrossTheWrap) {
  DeferredReleaseTable& t = Globals().deferredReleases;
  EXPECT_NE(t.commandScratch, nullptr);
  const uint16_t start = t.frameStamp;
  PresentRenderFrame();
  EXPECT_EQ(t.frameStamp, static_cast<uint16_t>(start + 1));  // one pass per present
  d3d::VertexBuffer* vb = device().CreateVertexBufferResource(64, 0, 0);
  vb->AddRef();  // one reference of our own, to watch the release
  t.frameStamp = 65535;
  t.slots[7] = DeferredReleaseSlot{0x40000000u | (65535u << 13), vb};
  t.pending[0] = 7;
  t.pendingCount = 1;
  ReleaseDeferredResources(t);  // the pass that ends its frame: kept
  EXPECT_EQ(t.pendingCount, 1u);
  EXPECT_EQ(t.frameStamp, 0);
  EXPECT_EQ(vb->ref_count(), 2u);
  ReleaseDeferredResources(t);  // the next one, after the wrap: released
  EXPECT_EQ(t.pendingCount, 0u);
  EXPECT_EQ(vb->ref_count(), 1u);
  EXPECT_EQ(t.slots[7].resource, nullptr);
  vb->Release();
}

}  // namespace
}  // namespace title::render
