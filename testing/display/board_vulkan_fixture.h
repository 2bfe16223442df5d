// The board display on the Vulkan device (Mesa's software driver, validation layer on) for the
// picture tests: a 1280 x 720 drawing device (the display mode's size; the other devices
// record), the fixed-function programs and the shader set read from the built archive through
// the file layer, the texture manager, the display-list system and the published board display.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "rex/app/app.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/ppc/function_table.h"
#include "testing/archive/file_layer_fixture.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"
#include "title/board/board.h"
#include "title/board/devices/devices.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/display/display_list/display_list.h"
#include "title/files/files.h"
#include "title/render/render.h"
#include "title/render/resources/shader_set.h"

namespace title::display {

class BoardVulkanTest : public test::archive::FileLayerTest {
 protected:
  static constexpr memory::HeapDescriptor kHeaps[4] = {
      {0, 1u << 20, 32, "test.system"},
      {2, 8u << 20, 32, memory::kWriteCombinedHeapName},
      {4, 1u << 20, 128, "test.gpu"},
      {6, 48u << 20, 32, "test.main"},
  };

  // The shared set-up; a fixture's SetUp goes on only when this had no fatal failure.
  void SetUpBoardDevice() {
    namespace d3d = platform::d3d;
    rex::kernel::ResetKernelForTest();
    memory::ResetMemoryManager();
    render::ResetRenderAllocator();
    memory::SetHeapDescriptors(kHeaps);
    test::journal::ResetJournal();
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    memory::InstallAllocationHooks();
    FileLayerTest::SetUp();
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    render::ConstructRenderGlobals();
    render::InitSecondModeRecord();
    render::InitShaderSetState();
    board::SetBoardReady();
    rex::ppc::RegisterFunction(d3d::kCreateDeviceFromParametersAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
      if (uint32_t p = ctx.Arg32(4)) {
        rex::memory::CurrentArena()->StoreBe32(p, 1280);
        rex::memory::CurrentArena()->StoreBe32(p + 4, 720);
      }
      for (const auto& f : d3d::D3dGuestFunctions())
        if (f.guest_address == d3d::kCreateDeviceFromParametersAddress) f.host_function(ctx, base);
    });
    devices_ = std::make_unique<test::render::RecordingDevices>(rex::ui::VideoMode{1280, 720, false});
    d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
      if (type != d3d::kDeviceTypeDraw) return std::make_unique<d3d::RecordingDevice>(p, type);
      return test::d3d::MakeDevice(p);
    });
    ASSERT_EQ(render::CreateRenderDevice(), 1u);
    device_ = static_cast<d3d::vulkan::VulkanDevice*>(d3d::CurrentDevice());
    ASSERT_NE(device_, nullptr);
    render::BuildFixedFunctionShaders();
    std::ifstream archive(ZQR_SHADER_ARCHIVE, std::ios::binary);
    ASSERT_TRUE(archive) << ZQR_SHADER_ARCHIVE;
    api_.AddFile(std::string(files::kProgramDataRoot) + files::kFileRootSeparator + "shaders.farc",
                 std::vector<uint8_t>(std::istreambuf_iterator<char>(archive), {}));
    render::LoadShaderSet();
    ASSERT_TRUE(render::ShaderSet().loaded);
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
    InitDisplayListSystem();
    ASSERT_NE(DisplayListWork(), nullptr);
    AllocateDisplayListAuxBuffers(*DisplayListWork(), false);
    SetDisplayListAuxPointer(board::GetTextureRam());
    InstallDisplayUpperCalls();
    CreateBoardDisplay();
    display_ = PublishedBoardDisplayObject();
    ASSERT_NE(display_, nullptr);
  }
  // The shared tear-down, after what a fixture released of its own.
  void TearDownBoardDevice() {
    ReleaseBoardDisplay();
    if (DisplayListWork() != nullptr) ClearTextureCache(DisplayListWork()->textureCache);
    DestroyDisplayListSystem();
    render::DestroyTextureManager();
    devices_.reset();
    rex::app::RunExitFunctions();
    board::ClearBoardFlags();
    FileLayerTest::TearDown();
    memory::ResetMemoryManager();
    rex::kernel::ResetKernelForTest();
  }

  rex::ppc::ScopedFunctionRegistry registry_;
  std::unique_ptr<test::render::RecordingDevices> devices_;
  platform::d3d::vulkan::VulkanDevice* device_ = nullptr;
  BoardDisplayObject* display_ = nullptr;
};

}  // namespace title::display
