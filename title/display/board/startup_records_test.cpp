#include <gtest/gtest.h>

#include "testing/display/board_fixture.h"
#include "title/render/resources/texture_manager.h"

namespace title::display {
namespace {

class StartupRecordsTest : public BoardDisplayTest {
 protected:
  void SetUp() override {
    BoardDisplayTest::SetUp();
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
  }
  void TearDown() override {
    for (uint32_t i = 0; i < 3; ++i) ReleaseTileTargetRecord(i);
    render::DestroyTextureManager();
    BoardDisplayTest::TearDown();
  }
  static uint32_t LiveTextures() { return render::LiveTextureRecords(render::TextureManagerInstance()); }
};

// The rows build each record empty; its exit function gives its surface back and leaves it empty
// for a later start; an index past the three targets names none.
TEST_F(StartupRecordsTest, TileTargetRecordsAreBuiltEmptyAndGiveTheirSurfaceBack) {
  LayerTargetRecord& back = BackLayerTarget();
  ASSERT_EQ(InitRenderTargetRecord(back, 496, 384), 1);
  ASSERT_NE(back.texture, nullptr);
  EXPECT_EQ(LiveTextures(), 1u);
  ReleaseTileTargetRecord(1);
  EXPECT_EQ(back.texture, nullptr);
  EXPECT_EQ(back.target.colorSurface, nullptr);
  EXPECT_EQ(back.target.framebufferIds, nullptr);
  EXPECT_EQ(LiveTextures(), 0u);
  ReleaseTileTargetRecord(3);
  ConstructTileTargetRecord(3);

  ConstructTileTargetRecord(1);
  EXPECT_EQ(back.width, 0);
  EXPECT_EQ(back.surfaceHeight, 0);
  EXPECT_EQ(back.viewportWidth, 0);
  EXPECT_EQ(back.allocatedWidth, 0);
}

}  // namespace
}  // namespace title::display
