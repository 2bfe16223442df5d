// Fixture of the render layer's tests: a fresh guest arena with the title's heaps and the
// render allocator installed, the render globals constructed, a display mode of our choosing,
// and a device factory that makes recording devices, so that CreateRenderDevice runs the whole
// creation path. TearDown drops everything the layer and the devices hold.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "testing/ui/video_mode.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "rex/ppc/function_table.h"
#include "rex/ui/video_mode.h"
#include "testing/title_values/render_values.h"
#include "testing/memory/memory_fixture.h"
#include "title/render/device/render_device.h"
#include "testing/journal/call_journal.h"

namespace test::render {

// Installs a factory of recording devices and a display mode; undoes both on destruction,
// together with the render layer's hold on its resources and the devices.
class RecordingDevices {
 public:
  explicit RecordingDevices(rex::ui::VideoMode mode = {1280, 720, false}) {
    platform::d3d::SetDeviceFactory([](uint32_t type, const platform::d3d::PresentParameters& p) {
      return std::unique_ptr<platform::d3d::Device>(new platform::d3d::RecordingDevice(p, type));
    });
    test::ui::SetVideoModeSource([mode] { return mode; });
  }
  ~RecordingDevices() {
    title::render::ReleaseRenderDevice();
    platform::d3d::DestroyDevices();
    platform::d3d::SetDeviceFactory(nullptr);
    test::ui::SetVideoModeSource({});
  }
  RecordingDevices(const RecordingDevices&) = delete;
  RecordingDevices& operator=(const RecordingDevices&) = delete;

  // The drawing device the layer made (null before CreateRenderDevice).
  platform::d3d::RecordingDevice* draw() const {
    return static_cast<platform::d3d::RecordingDevice*>(platform::d3d::CurrentDevice());
  }
};

class RenderTest : public title::memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    test::journal::ResetJournal();
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();  // the mode table and the built-in shaders
    title::render::ConstructRenderGlobals();
    title::render::InitSecondModeRecord();
  }
  void TearDown() override {
    devices_.reset();
    MemoryTest::TearDown();
  }

  // Makes the device through CreateRenderDevice on recording devices; the device's journal
  // starts empty after it.
  platform::d3d::RecordingDevice& CreateDevice(rex::ui::VideoMode mode = {1280, 720, false}) {
    devices_ = std::make_unique<RecordingDevices>(mode);
    EXPECT_EQ(title::render::CreateRenderDevice(), 1u);
    platform::d3d::RecordingDevice* d = devices_->draw();
    EXPECT_NE(d, nullptr);
    d->ClearJournal();
    d->ClearRecords();
    return *d;
  }
  platform::d3d::RecordingDevice& device() { return *devices_->draw(); }
  title::render::RenderGlobals& globals() { return title::render::Globals(); }

  rex::ppc::ScopedFunctionRegistry registry_;
  std::unique_ptr<RecordingDevices> devices_;
};

}  // namespace test::render
