// Fixture of the display resources' tests: the render layer's fixture (guest arena, title
// heaps, render globals, recording devices) with a started file system over a scripted file
// API whose buffers come from a bump heap in the same arena. Files of the title folder are
// added under "game:", the program's own data files under "zqr:".
#pragma once

#include <string>
#include <vector>

#include "testing/files/file_heap.h"
#include "rex/app/app.h"
#include "rex/base/log.h"
#include "testing/files/scripted_file_api.h"
#include "testing/archive/bump_file_heap.h"
#include "testing/render/render_fixture.h"
#include "title/files/files.h"
#include "platform/xam/threads.h"
#include "title/live/live.h"

namespace test::render {

class ResourcesTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    title::render::InitShaderSetState();  // a set loaded by an earlier test lived in its heaps
    previous_heap_ = test::files::UseFileHeap(&file_heap_);
    platform::xam::JoinPlatformThreads();  // no disc-error thread of an earlier test left
    title::files::AcquireFileSystem();
    title::files::StartFileSystem();
  }
  void TearDown() override {
    // Exit functions the layer registered (the render-target set's) run as at process exit.
    rex::app::RunExitFunctions();
    title::files::ShutdownFileRequests();
    title::files::StopFileSystem();
    title::files::ReleaseFileSystemGuard();
    test::files::UseFileHeap(previous_heap_);
    RenderTest::TearDown();
  }

  // "data/x.bin" lives at "game:\data\x.bin".
  void AddFile(const std::string& name, std::vector<uint8_t> bytes) {
    api_.AddFile(std::string(title::files::kMainFileRoot) + title::files::kFileRootSeparator + name,
                 std::move(bytes));
  }
  // "shaders.farc" lives at "zqr:\shaders.farc" (the name "zqr/shaders.farc").
  void AddProgramFile(const std::string& name, std::vector<uint8_t> bytes) {
    api_.AddFile(std::string(title::files::kProgramDataRoot) + title::files::kFileRootSeparator + name,
                 std::move(bytes));
  }

  rex::log::ScopedCapture capture_{rex::log::Level::kInfo};
  // Every captured line, one per line, for failure messages.
  std::string LogLines() {
    std::string out;
    for (const rex::log::Record& r : capture_.sink().Records()) out += r.category + ": " + r.message + "\n";
    return out;
  }

  test::archive::BumpFileHeap file_heap_;
  title::files::FileHeap* previous_heap_ = nullptr;
  rex::files::ScriptedFileApi api_;
  rex::files::ScopedFileApi scoped_api_{&api_};
};

}  // namespace test::render
