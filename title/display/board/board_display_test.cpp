/*
 * Exercises the board display from creation to last release against real render-layer and
 * allocator state. The tests obtain the object through Create(), then drive it by its own methods
 * or read its fields directly. A frame follows one path: a parameter block is stored, polygons are
 * submitted against it, FinishFrameBatches closes the batches, and ClearBoardDisplayBatches
 * empties them for the next frame. Storing a block or changing the projection mode marks the state
 * dirty, and the next submitted polygon turns that into a state record. Results are checked in the
 * object's containers and in render::Globals().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "testing/display/board_fixture.h"
#include "testing/title_values/display_values.h"

namespace title::display {
namespace {

// Frees seen by the title's allocator while installed.
std::vector<uint32_t>* g_freed = nullptr;
// Must be set before CountingFree is installed, because the hook calls it without a null check.
memory::FreeHookFn g_previous_free = nullptr;
// Records an address only while g_freed points at a vector, but forwards every free to the earlier
// hook so that normal freeing goes on.
void CountingFree(uint32_t address) {
  if (g_freed) g_freed->push_back(address);
  g_previous_free(address);
}

bool Contains(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// --- the object and its reference --------------------------------------------------------------

TEST_F(BoardDisplayTest, ReferenceCountsAndTheLastReleaseDestroysTheObject) {
  // The pair starts with non-null junk, so the nulls checked below can only have been written by
  // GetSharedDisplayRef.
  BoardDisplayRef empty{reinterpret_cast<BoardDisplay*>(8), reinterpret_cast<memory::SharedRefBlock*>(8)};
  GetSharedDisplayRef(&empty);  // before creation: empty pair
  EXPECT_EQ(empty.display, nullptr);
  EXPECT_EQ(empty.block, nullptr);

  BoardDisplayObject& display = Create();
  BoardDisplayRef copy;
  GetSharedDisplayRef(&copy);
  ASSERT_NE(copy.block, nullptr);
  EXPECT_EQ(copy.display, &display);
  EXPECT_EQ(copy.block->use_count, 2u);  // the published one and the copy
  memory::ReleaseSharedRef(copy.block);
  EXPECT_EQ(copy.block->use_count, 1u);

  // A user's copy keeps the object alive past the release of the published reference.
  GetSharedDisplayRef(&copy);
  // The fetch above raised the count from 1 to 2, and this drops the published use, leaving the
  // copy as sole owner.
  ReleaseBoardDisplay();
  BoardDisplayRef after;
  GetSharedDisplayRef(&after);
  EXPECT_EQ(after.display, nullptr);
  EXPECT_EQ(copy.block->use_count, 1u);
  // The image and both addresses are read now, while the object and its block still exist; after
  // the last release neither may be dereferenced.
  const uint32_t image = display.ImageAddress();
  const uint32_t object = memory::GuestAddressOf(&display);
  const uint32_t block = memory::GuestAddressOf(copy.block);
  // An odd rectangle, so the full-display viewport expected at the end cannot be a leftover.
  render::SetViewportRect(5, 6, 7, 8);

  std::vector<uint32_t> freed;
  g_freed = &freed;
  g_previous_free = memory::CurrentFreeHook();
  memory::SetFreeHook(CountingFree);
  memory::ReleaseSharedRef(copy.block);  // the last use
  // The earlier hook goes back first, then g_freed is cleared, so no later free can reach the
  // local vector after this test returns.
  memory::SetFreeHook(g_previous_free);
  g_freed = nullptr;
  EXPECT_TRUE(Contains(freed, object));
  EXPECT_TRUE(Contains(freed, block));
  EXPECT_EQ(FindBoardDisplayByImage(image), nullptr);
  // The destructor gave the render layer the whole display again.
  const render::VideoModeRecord mode = render::GetDisplayModeRecord();
  EXPECT_EQ(RenderViewport(), (std::array<int32_t, 4>{0, 0, static_cast<int32_t>(mode.width),
                                                      static_cast<int32_t>(mode.height)}));
}

TEST_F(BoardDisplayTest, ANewObjectHasTheConstructedFieldsAndTheRing) {
  const BoardDisplayObject& d = Create();
  const render::VideoModeRecord mode = render::GetDisplayModeRecord();
  EXPECT_EQ(d.ViewportField(kViewportTargetWidth), static_cast<float>(mode.width));
  EXPECT_EQ(d.ViewportField(kViewportTargetHeight), static_cast<float>(mode.height));
  EXPECT_EQ(d.FitFlag(), mode.flag);
  for (uint32_t offset : {kViewportSourceWidth, kViewportSourceHeight, kViewportScaleX, kViewportScaleY,
                          kViewportAspectFactor})
    EXPECT_EQ(d.ViewportField(offset), 1.0f) << offset;
  for (uint32_t offset : {kViewportOffsetX, kViewportOffsetY, kViewportOutputWidth, kViewportOutputHeight})
    EXPECT_EQ(d.ViewportField(offset), 0.0f) << offset;
  EXPECT_EQ(d.ScalingMode(), 0u);
  EXPECT_EQ(d.pictureLevel, 1.0f);
  // No state record exists yet, so the current index is all ones instead of a usable position.
  EXPECT_EQ(d.currentStateIndex, 0xFFFFFFFFu);
  EXPECT_EQ(d.batches.perspective, 1);
  EXPECT_EQ(d.batches.stateDirty, 0);
  EXPECT_EQ(d.vertexRing.count, 3u);
  EXPECT_EQ(d.vertexRing.current, 0u);
  EXPECT_EQ(d.vertexRing.mappedVertexCount, 65535u);
  for (uint32_t id : d.vertexRing.ids) {
    // An assertion that stops the test, since the next line indexes with id - 1 and a zero id
    // would wrap to a huge index.
    ASSERT_NE(id, 0u);
    // 65,535 mapped vertices times 32 bytes is 2,097,120.
    EXPECT_EQ(render::Globals().bufferObjects.records[id - 1].storageSize, 2097120u) << id;
  }
  // Nothing stays bound to the vertex target.
  EXPECT_EQ(render::Globals().bufferObjects.bindings[0], nullptr);
}

TEST_F(BoardDisplayTest, TheRingsBuffersAreTakenOverByTheNextBoardDisplay) {
  const std::array<uint32_t, 3> first = Create().vertexRing.ids;
  ReleaseBoardDisplay();
  uint32_t next_free[1] = {0};
  // Called between release and re-creation: had the ring's ids gone back to the pool, this call
  // could have been handed one of them.
  render::GenerateBufferObjects(1, next_free);  // what a fresh id would be
  EXPECT_EQ(Create().vertexRing.ids, first);
  for (uint32_t id : first) EXPECT_NE(id, next_free[0]);

  // A count outside 1 to 3 makes no buffers and keeps the ring's count and index.
  VertexBufferRing ring;
  ring.count = 2;
  ring.current = 1;
  // The last argument, 4, is the rejected count. The capacity of 10 is still written, so a
  // rejected call does not leave the ring wholly unchanged.
  CreateVertexBufferRing(ring, 10, 0x30111, 32, 4);
  EXPECT_EQ(ring.ids, (std::array<uint32_t, 3>{}));
  EXPECT_EQ(ring.count, 2u);
  EXPECT_EQ(ring.current, 1u);
  EXPECT_EQ(ring.capacity, 10u);
}

TEST_F(BoardDisplayTest, PictureLevelStoresTheReciprocalAndUploadsIt) {
  BoardDisplay& d = Create();
  // Each pair is the level passed in and the value stored. Zero and negative levels store 1.0
  // instead of a reciprocal, so there is no division by zero.
  const float levels[][2] = {{0.0f, 1.0f}, {-2.0f, 1.0f}, {2.0f, 0.5f}, {4.0f, 0.25f}};
  for (const auto& l : levels) {
    d.SetPictureLevel(l[0]);
    EXPECT_EQ(PublishedBoardDisplayObject()->pictureLevel, l[1]) << l[0];
  }
  // The loop ended on level 4, so constant register 0 receives 0.25 followed by three zeros.
  d.ApplyPictureLevel();
  const float* reg0 = render::Globals().shaderPrograms.pixelConstants[0];
  EXPECT_EQ((std::array<float, 4>{reg0[0], reg0[1], reg0[2], reg0[3]}), (std::array<float, 4>{0.25f, 0, 0, 0}));
}

// --- submission ---------------------------------------------------------------------------------

PolygonDrawRecord Polygon(uint16_t flags = 0, uint8_t mode = 0, uint16_t first_vertex = 0) {
  PolygonDrawRecord p;
  p.polygon_flags = flags;
  p.polygon_mode = mode;
  p.first_vertex = first_vertex;
  return p;
}

// Lays out the rectangle at indices 0 to 3, then the same centre four times as x, y pairs. Centre
// n sits at 4 + 2n, so centre 3 is at indices 10 and 11.
FrameParameterBlock Block(float l, float t, float r, float b, float cx = 0.0f, float cy = 0.0f) {
  return {l, t, r, b, cx, cy, cx, cy, cx, cy, cx, cy};
}

TEST_F(BoardDisplayTest, OneBlockAndThreePolygonsGiveOneStateRecordAndOneBatch) {
  BoardDisplayObject& d = Create();
  const ConvertedVertex vertices[12] = {};
  d.StoreParameterBlock(Block(0, 0, 496, 384));
  for (uint16_t i = 0; i < 3; ++i) d.SubmitPolygonData(Polygon(0x0400, 0, static_cast<uint16_t>(4 * i)), 1.0f + i);
  d.FinishFrameBatches(vertices, 12);
  ASSERT_EQ(d.batches.stateRecords.size(), 1u);
  ASSERT_EQ(d.batches.polygonEntries.size(), 3u);
  for (const PolygonEntry& e : d.batches.polygonEntries) {
    // The first polygon uses up the dirty state and builds record 0; the other two find nothing
    // dirty and share it.
    EXPECT_EQ(e.stateIndex, 0u);
    EXPECT_EQ(e.auxMatrixIndex, 0xFFFFFFFFu);  // no aux records: all ones
    EXPECT_EQ(e.auxTripleIndex, 0xFFFFFFFFu);
  }
  EXPECT_EQ(d.batches.polygonEntries[2].vertexWord, 8u);
  ASSERT_EQ(d.batches.batches.size(), 1u);
  // One end count for each of the five draw lists. Flag 0x0400 sent all three polygons to list 2.
  EXPECT_EQ(d.batches.batches[0].endCounts, (std::array<uint32_t, 5>{0, 0, 3, 0, 0}));
  // This compares pointers: the frame refers to the caller's array, which therefore has to outlive
  // its use.
  EXPECT_EQ(d.batches.vertexData, vertices);
  EXPECT_EQ(d.batches.vertexCount, 12u);
  EXPECT_EQ(d.batches.drawLists[2][1].key, 2.0f);
  EXPECT_EQ(d.batches.drawLists[2][1].entry, 1u);

  // The end-of-frame clear empties the published object's containers.
  ClearBoardDisplayBatches();
  EXPECT_EQ(d.batches.polygonEntries.size(), 0u);
  EXPECT_EQ(d.batches.batches.size(), 0u);
  // Without a state record and with nothing dirty a polygon is dropped.
  d.SubmitPolygonData(Polygon(), 0.0f);
  EXPECT_EQ(d.batches.polygonEntries.size(), 0u);
}

TEST_F(BoardDisplayTest, ProjectionModeDirtiesOnlyOnChange) {
  BoardDisplayObject& d = Create();
  d.SetProjectionMode(1);  // already 1 at the frame's start
  EXPECT_EQ(d.batches.stateDirty, 0);
  // With neither a record nor dirty state this polygon is dropped. After the change to mode 0
  // below, the same call builds a record, although no parameter block was stored.
  d.SubmitPolygonData(Polygon(), 0.0f);
  EXPECT_EQ(d.batches.stateRecords.size(), 0u);
  d.SetProjectionMode(0);
  EXPECT_EQ(d.batches.stateDirty, 1);
  d.SubmitPolygonData(Polygon(), 0.0f);
  EXPECT_EQ(d.batches.stateRecords.size(), 1u);
  EXPECT_EQ(d.batches.stateDirty, 0);
}

TEST_F(BoardDisplayTest, StateRecordsFromTheParameterBlock) {
  BoardDisplayObject& d = Create();
  const float W = 496.0f, H = 384.0f;
  d.ComputeBoardViewport(W, H);
  d.SetDepthRange(2.0f, 10.0f);

  // Perspective with the projection scale of construction (0, 0): no x and y terms.
  d.StoreParameterBlock(Block(0, 0, W, H));
  StateRecord r = d.BuildStateRecord(0);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[5], 0.0f);
  // With a depth range of 2 to 10, the depth scale is 10 / (10 - 2) = 1.25 and the depth offset is
  // -(2 * 10) / 8 = -2.5.
  EXPECT_EQ(r[10], 10.0f / 8.0f);
  EXPECT_EQ(r[11], -(20.0f / 8.0f));
  EXPECT_EQ(r[14], 1.0f);
  EXPECT_EQ(r[15], 0.0f);

  // Immediate mode: k / width and k / height; the centre selected by the selector offsets.
  d.SetProjectionMode(0);
  // The centre equals the rectangle's middle, (248, 192), so both offsets come out as zero for
  // selector 0.
  FrameParameterBlock block = Block(0, 0, W, H, W * 0.5f, H * 0.5f);
  // Centre 3 moves to (372, 384). Its distance from the middle is 124 of 496 across and 192 of 384
  // down, which gives the 0.25 and 0.5 used below.
  block[10] = W * 0.75f;  // centre 3
  block[11] = H;
  d.StoreParameterBlock(block);
  r = d.BuildStateRecord(0);
  EXPECT_EQ(r[0], test::title_values::StandardDisplayValues().fixedScale / W);
  EXPECT_EQ(r[5], test::title_values::StandardDisplayValues().fixedScale / H);
  EXPECT_EQ(r[2], 0.0f);
  EXPECT_EQ(r[6], 0.0f);
  r = d.BuildStateRecord(3);
  EXPECT_EQ(r[2], -((W * 0.25f / W) * test::title_values::StandardDisplayValues().horizontalOffsetFactor));
  EXPECT_EQ(r[6], -((H * 0.5f / H) * test::title_values::StandardDisplayValues().fixedScale));
  // The polygon's mode bits choose the centre of the record it builds.
  d.SubmitPolygonData(Polygon(0, 3), 0.0f);
  // No polygon came earlier in this test, so the stored block's dirty state is still pending and
  // this submission builds the record.
  EXPECT_EQ(d.batches.stateRecords.back()[2], r[2]);

  // With fillTarget the aspect factor corrects Sx and Ox of rectangles covering the screen.
  LiveDisplayOptions().words[kFillTargetWord] = 1;
  d.SetViewportField(kViewportAspectFactor, 0.75f);
  struct Case {
    FrameParameterBlock block;
    bool corrected;
  };
  // An edge may miss the screen's by up to 1 and still count as covering it. Off by 1.5 is
  // rejected, even when the rectangle reaches past the screen as in the last case.
  const Case cases[] = {{Block(0, 0, W, H), true},
                        {Block(0.5f, -1.0f, W + 1.0f, H), true},
                        {Block(1.5f, 0, W, H), false},
                        {Block(0, 0, W, H + 1.5f), false}};
  for (const Case& c : cases) {
    FrameParameterBlock b = c.block;
    // Puts the centre away from the middle so that the offset is not zero; otherwise a missing
    // correction of it would go unnoticed.
    b[10] = W;  // centre 3 right of the middle
    d.StoreParameterBlock(b);
    const StateRecord plain_or_corrected = d.BuildStateRecord(3);
    const float sx = test::title_values::StandardDisplayValues().fixedScale / (b[2] - b[0]);
    // The distance is divided by the board width W, not by the rectangle's own width, which
    // differs in some cases.
    const float ox = ((W - (b[0] + b[2]) * 0.5f) / W) * test::title_values::StandardDisplayValues().horizontalOffsetFactor;
    EXPECT_EQ(plain_or_corrected[0], c.corrected ? sx * 0.75f : sx) << b[0] << " " << b[1] << " " << b[3];
    EXPECT_EQ(plain_or_corrected[2], -(c.corrected ? ox * 0.75f : ox)) << b[0];
    EXPECT_EQ(plain_or_corrected[5], test::title_values::StandardDisplayValues().fixedScale / (b[3] - b[1]));  // y is never corrected
  }
}

TEST_F(BoardDisplayTest, NineBlocksGiveEightBatchesAndPolygonsBeyondTheIndexRangeAreDropped) {
  BoardDisplayObject& d = Create();
  for (int b = 0; b < 9; ++b) {
    // Each left edge differs, so every block asks for a batch of its own, one more than the eight
    // that fit.
    d.StoreParameterBlock(Block(static_cast<float>(b), 0, 496, 384));
    d.SubmitPolygonData(Polygon(), 0.0f);
  }
  d.FinishFrameBatches(nullptr, 0);
  ASSERT_EQ(d.batches.batches.size(), 8u);
  EXPECT_EQ(d.batches.batches[7].parameters[0], 7.0f);  // the eighth keeps its block
  // The ninth polygon is not lost: it is counted in the eighth batch beside that batch's own, so
  // it is drawn under block 7's parameters.
  EXPECT_EQ(d.batches.batches[7].endCounts[0] - d.batches.batches[7].startCounts[0], 2u);
  EXPECT_EQ(d.batches.stateRecords.size(), 9u);  // the ninth still made its record

  // 65,535 polygons fit; the next ones are dropped with one line, and no draw item wraps.
  ClearBoardDisplayBatches();
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  d.StoreParameterBlock(Block(0, 0, 496, 384));
  // Three polygons too many, yet the capture below holds a single warning.
  for (uint32_t i = 0; i < kMaxPolygonEntries + 3; ++i) d.SubmitPolygonData(Polygon(), 0.0f);
  EXPECT_EQ(d.batches.polygonEntries.size(), 65535u);
  EXPECT_EQ(d.batches.drawLists[0].size(), 65535u);
  EXPECT_EQ(d.batches.drawLists[0].back().entry, 65534u);
  EXPECT_EQ(capture.sink().Records().size(), 1u);
  // The next frame may log again.
  ClearBoardDisplayBatches();
  d.StoreParameterBlock(Block(0, 0, 496, 384));
  for (uint32_t i = 0; i < kMaxPolygonEntries + 1; ++i) d.SubmitPolygonData(Polygon(), 0.0f);
  // The capture keeps the first frame's record, so 2 means one new line: the clear re-armed the
  // warning.
  EXPECT_EQ(capture.sink().Records().size(), 2u);
}

TEST_F(BoardDisplayTest, BindBoardTextureBindsOrUnbindsAndLeavesUnitZeroActive) {
  BoardDisplay& d = Create();
  uint32_t id = 0;
  render::GenerateTextureObjects(1, &id);
  render::TextureRecord record{};
  record.textureId = id;
  record.target = 286;
  render::TextureObjectState& textures = render::Globals().textures;

  d.BindBoardTexture(542, &record, 428);
  EXPECT_EQ(textures.activeUnit, 0u);
  // The bind left unit 0 active, so unit 542 has to be selected again before its capability can be
  // queried.
  render::SetActiveTextureUnit(542);
  uint8_t on = 0;
  render::IsCapabilityEnabled(286, &on);
  EXPECT_EQ(on, 1);
  ASSERT_NE(textures.unitRecords[1], nullptr);

  record.textureId = 0;  // a record without a texture unbinds both targets
  d.BindBoardTexture(542, &record, 428);
  EXPECT_EQ(textures.activeUnit, 0u);
  render::SetActiveTextureUnit(542);
  // The flag still holds 1 from the earlier query, so the first 0 seen here has to come from the
  // query itself.
  for (uint32_t target : {286u, 922u}) {
    render::IsCapabilityEnabled(target, &on);
    EXPECT_EQ(on, 0) << target;
  }
  EXPECT_EQ(textures.unitRecords[1], nullptr);
}

}  // namespace
}  // namespace title::display
