#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "title/board/board.h"
#include "title/board/machine/machine.h"
#include "title/base/tasks.h"
#include "testing/display/board_fixture.h"

namespace title::display {
namespace {

// The emulation task listed and suspended, as the game flow leaves it while a system screen is
// up; ended and unlisted again when this goes.
class SuspendedEmulationTask {
 public:
  SuspendedEmulationTask() {
    base::AcquireTaskManager();
    board::ConstructEmulationTask();
    base::Task& task = *board::GetEmulationTask();
    base::StartChildTask(task, nullptr, "emulation");
    // As once started (its start and updates run a board this test does not have), then
    // suspended as the next pass over the tasks applies the request.
    task.state = base::kTaskUpdating;
    board::SuspendOrResumeEmulationTask(1);
    base::ApplyTaskRequest(task);
  }
  ~SuspendedEmulationTask() {
    base::ClearTaskList();
    board::DestroyEmulationTask();
    base::ReleaseTaskManager();
  }
};

class BoardFrameTest : public BoardDisplayTest {
 protected:
  void SetUp() override {
    BoardDisplayTest::SetUp();
    board::SetBoardReady();
    display_ = &Create();
    display_->ComputeBoardViewport(496.0f, 384.0f);
    // Stand-ins for the two layer targets' surfaces.
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    for (uint32_t i = 0; i < 2; ++i) {
      textures_[i] = render::CreateTexture(0x26000010 + i, 470, 496, 384, nullptr, 0);
      ASSERT_NE(textures_[i], nullptr);
    }
    BackLayerTarget().texture = textures_[0];
    FrontLayerTarget().texture = textures_[1];
  }
  void TearDown() override {
    BackLayerTarget().texture = nullptr;
    FrontLayerTarget().texture = nullptr;
    board::ClearBoardFlags();
    ReleaseBoardDisplay();
    render::DestroyTextureManager();
    BoardDisplayTest::TearDown();
  }
  // One polygon in one batch over the board screen.
  void OnePolygon() {
    display_->StoreParameterBlock({0, 0, 496, 384, 248, 192, 248, 192, 248, 192, 248, 192});
    PolygonDrawRecord p;
    display_->SubmitPolygonData(p, 1.0f);
    vertices_.assign(4, ConvertedVertex{});
    display_->FinishFrameBatches(vertices_.data(), 4);
  }
  static uint8_t Enabled(uint32_t id) {
    uint8_t on = 0;
    render::IsCapabilityEnabled(id, &on);
    return on;
  }
  // The sampler-0 texture of each draw (null: none).
  std::vector<platform::d3d::Texture*> DrawnTextures() {
    std::vector<platform::d3d::Texture*> out;
    for (const platform::d3d::DrawSnapshot& d : device().draws()) out.push_back(d.samplers[0].texture);
    return out;
  }
  static platform::d3d::Texture* DeviceTexture(const render::TextureRecord* t) {
    return render::Globals().textures.records[t->textureId - 1].texture;
  }

  BoardDisplayObject* display_ = nullptr;
  std::array<render::TextureRecord*, 2> textures_{};
  std::vector<ConvertedVertex> vertices_;
};

TEST_F(BoardFrameTest, TheBoardPictureDrawsTheBackLayerThenTheBatchesWithCullingOffAndRestoresAfter) {
  OnePolygon();
  render::EnableCapability(122);
  render::SetCullFace(42);
  render::SetFrontFaceWinding(72);
  render::EnableCapability(125);  // the scene's lighting, switched off after the frame
  LiveDisplayOptions().words[kFillTargetWord] = 1;
  display_->currentStateIndex = 5;
  device().ClearRecords();
  DrawBoardFrame();
  ASSERT_EQ(device().draws().size(), 2u);
  ASSERT_NE(DeviceTexture(textures_[0]), nullptr);
  EXPECT_EQ(DrawnTextures()[0], DeviceTexture(textures_[0]));  // the back layer first
  EXPECT_EQ(device().draws()[0].samplers[0].state.mag_filter, 1);  // filtered linearly
  EXPECT_EQ(device().draws()[1].primitive, 13u);                 // then the polygons, as quads
  for (const platform::d3d::DrawSnapshot& d : device().draws()) {
    EXPECT_FALSE(d.cull.cull_front);
    EXPECT_FALSE(d.cull.cull_back);
  }
  EXPECT_EQ(Enabled(122), 1);
  uint32_t face = 0, winding = 0;
  render::GetRenderStateValue(123, &face);
  render::GetRenderStateValue(124, &winding);
  EXPECT_EQ(face, 42u);
  EXPECT_EQ(winding, 72u);
  EXPECT_EQ(Enabled(125), 0);
  EXPECT_EQ(display_->currentStateIndex, 0xFFFFFFFFu);
  EXPECT_EQ(display_->reservedIndices, (std::array<uint32_t, 2>{0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(LiveDisplayOptions().FillTarget(), 0);  // the saved copy over the live one
}

TEST_F(BoardFrameTest, WithoutBatchesBothLayersAreStillDrawn) {
  display_->currentStateIndex = 5;
  LiveDisplayOptions().words[kFillTargetWord] = 1;
  device().ClearRecords();
  DrawBoardFrame();
  EXPECT_EQ(DrawnTextures(), (std::vector<platform::d3d::Texture*>{DeviceTexture(textures_[0])}));
  EXPECT_EQ(display_->currentStateIndex, 0xFFFFFFFFu);
  EXPECT_EQ(LiveDisplayOptions().FillTarget(), 0);
  // The front layer: drawn alone, without touching the state index or the lights.
  display_->currentStateIndex = 5;
  render::EnableCapability(125);
  LiveDisplayOptions().words[kFillTargetWord] = 1;
  device().ClearRecords();
  DrawBoardForeground();
  EXPECT_EQ(DrawnTextures(), (std::vector<platform::d3d::Texture*>{DeviceTexture(textures_[1])}));
  EXPECT_EQ(display_->currentStateIndex, 5u);
  EXPECT_EQ(Enabled(125), 1);
  EXPECT_EQ(LiveDisplayOptions().FillTarget(), 0);
}

// While the emulation task is suspended, the board not ready or no board display published,
// neither pass draws, and both leave the culling, the state index and the live options alone.
TEST_F(BoardFrameTest, NothingIsDrawnWhileTheBoardCannotShowOrNoDisplayIsPublished) {
  OnePolygon();
  enum Reason { kSuspended, kNotReady, kNoDisplay };
  BoardDisplayRef held;
  for (Reason reason : {kSuspended, kNotReady, kNoDisplay}) {
    std::optional<SuspendedEmulationTask> suspended;
    if (reason == kSuspended) {
      suspended.emplace();
      ASSERT_EQ(board::QueryEmulationTask(), 1u);
    }
    if (reason == kNotReady) board::ClearBoardFlags();
    if (reason == kNoDisplay) {
      board::SetBoardReady();
      GetSharedDisplayRef(&held);  // keeps the object alive once withdrawn
      PublishSharedDisplayRef({});
    }
    render::EnableCapability(122);
    LiveDisplayOptions().words[kFillTargetWord] = 1;
    display_->currentStateIndex = 5;
    device().ClearRecords();
    DrawBoardFrame();
    DrawBoardForeground();
    EXPECT_TRUE(device().draws().empty()) << reason;
    EXPECT_EQ(Enabled(122), 1) << reason;
    EXPECT_EQ(LiveDisplayOptions().FillTarget(), 1) << reason;
    EXPECT_EQ(display_->currentStateIndex, 5u) << reason;
  }
  memory::ReleaseSharedRef(held.block);
}

TEST_F(BoardFrameTest, TheLayerQuadCoversTheBoardScreenThroughTheCameraInTexels) {
  CreateCamera();
  UpdateCamera();
  device().ClearRecords();
  DrawBoardForeground();
  ASSERT_EQ(device().draws().size(), 1u);
  const platform::d3d::DrawSnapshot& d = device().draws()[0];
  EXPECT_EQ(d.count, 4u);
  // From the board screen's origin to its far corner in display pixels, showing 496 x 384
  // texels of the target.
  const float origin[2] = {0, 0}, corner[2] = {496, 384};
  float b0[2], b1[2];
  MapBoardPoint(b0, *display_, origin);
  MapBoardPoint(b1, *display_, corner);
  const platform::d3d::ElementSnapshot* position = d.Find(0);
  const platform::d3d::ElementSnapshot* uv = d.Find(5);
  ASSERT_NE(position, nullptr);
  ASSERT_NE(uv, nullptr);
  ASSERT_EQ(position->values.size(), 4u);
  EXPECT_GT(b0[0], 0.0f);  // the picture keeps its proportions: centred with free space
  EXPECT_EQ(position->values[0], (std::array<float, 4>{b0[0], b0[1], 0, 1}));
  EXPECT_EQ(position->values[3], (std::array<float, 4>{b1[0], b1[1], 0, 1}));
  EXPECT_EQ(uv->values[1][1], 384.0f);
  EXPECT_EQ(uv->values[3][0], 496.0f);
  const platform::d3d::SamplerSnapshot& s = d.samplers[0];
  EXPECT_EQ(s.texture, DeviceTexture(textures_[1]));
  EXPECT_EQ(s.state.mag_filter, 0);  // the front layer: the nearest texel
  // The projection loaded is the camera's screen projection.
  float camera[16], loaded[16];
  CopyCameraMatrix(camera, 0);
  render::GetRenderStateFloats(603, loaded);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(loaded[i], camera[i]) << i;
  EXPECT_EQ(Enabled(922), 0);  // the target's texturing off again
  DestroyCamera();
}

TEST_F(BoardFrameTest, ADrawerWithoutItsTargetChangesNoState) {
  BackLayerTarget().texture = nullptr;
  const render::RenderStateBlock before = render::Globals().stateBlock;
  const uint32_t mode = render::Globals().matrixMode;
  device().ClearRecords();
  device().ClearJournal();
  const float extent[2] = {496, 384}, c0[2] = {0, 0}, c1[2] = {100, 100};
  DrawLayerTargetBack(extent, c0, c1);
  EXPECT_TRUE(device().journal().empty());
  EXPECT_EQ(std::memcmp(&before, &render::Globals().stateBlock, sizeof before), 0);
  EXPECT_EQ(render::Globals().matrixMode, mode);
}

TEST_F(BoardFrameTest, TargetRecordsAreMadeAtTheirSizeAndClampToATransparentBorder) {
  LayerTargetRecord record;
  ASSERT_EQ(InitRenderTargetRecord(record, 496, 384), 1);
  EXPECT_EQ(record.surfaceWidth, 496);
  EXPECT_EQ(record.surfaceHeight, 384);
  EXPECT_EQ(record.allocatedWidth, 496);
  ASSERT_NE(record.texture, nullptr);
  EXPECT_EQ(record.texture, record.target.colorSurface);
  EXPECT_EQ(record.texture->width, 496);
  EXPECT_EQ(record.texture->target, 922u);
  // The surface size follows the viewport's share of the base size, truncated.
  record.viewportWidth = 333;
  record.width = 1000;
  record.baseWidth = 1024;
  record.baseHeight = 0;  // a zero base clamps instead of an undefined conversion
  ComputeTargetSurfaceSize(record);
  EXPECT_EQ(record.surfaceWidth, 325);
  EXPECT_EQ(record.surfaceHeight, std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace title::display
