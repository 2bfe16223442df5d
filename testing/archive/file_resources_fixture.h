// The file layer fixture with the resource tables torn down after each test, over the title's
// heaps and a recording render device with the texture manager, so that groups make real
// textures from their image archives.
#pragma once

#include "testing/kernel/kernel_fake.h"
#include "rex/ppc/function_table.h"
#include "testing/archive/file_layer_fixture.h"
#include "testing/archive/resource_builders.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"
#include "testing/memory/memory_fixture.h"
#include "title/files/resources/resources.h"
#include "title/render/render.h"
#include "title/render/resources/texture_manager.h"

namespace title::files {

class ResourcesTest : public test::archive::FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    SetDataFileNames(&test::archive::StandardDataFileNames());
    rex::kernel::ResetKernelForTest();
    memory::ResetMemoryManager();
    render::ResetRenderAllocator();
    memory::SetHeapDescriptors(memory::kSmallHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    render::ConstructRenderGlobals();
    render::InitSecondModeRecord();
    devices_ = std::make_unique<test::render::RecordingDevices>();
    ASSERT_EQ(render::CreateRenderDevice(), 1u);
    render::InstallResourceTextureServices();
    render::CreateTextureManager();
  }
  void TearDown() override {
    ShutdownBankRegistry();
    ShutdownResourceTables();
    render::DestroyTextureManager();
    devices_.reset();
    memory::ResetMemoryManager();
    rex::kernel::ResetKernelForTest();
    SetDataFileNames(nullptr);
    FileLayerTest::TearDown();
  }
  // Textures the groups hold (records of the texture manager in use).
  uint32_t LiveTextures() { return render::LiveTextureRecords(render::TextureManagerInstance()); }
  size_t Errors() { return capture_.sink().Count("fs", rex::log::Level::kError); }

  rex::ppc::ScopedFunctionRegistry registry_;
  std::unique_ptr<test::render::RecordingDevices> devices_;
};

}  // namespace title::files
