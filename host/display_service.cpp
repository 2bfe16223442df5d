#include "host/display_service.h"

#include <png.h>

#include "host/launch_options.h"
#include "platform/d3d/basic_device.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "platform/d3d/vulkan/vulkan_device.h"
#include "rex/base/log.h"
#include "rex/hid/pad_script.h"

namespace host {
namespace {

// The exit code of a run that ended because the display went away (ours).
constexpr int kDisplayLostExitCode = 3;

// The recording device for headless runs: nothing is drawn; with `gpu.device_journal` its
// journal lines are written to the log as they come. With `gpu.vsync` the drawing device's
// swaps keep sixty frames a second, so the title's timed waits pass as in a shown run.
platform::d3d::DeviceFactory RecordingDeviceFactory(bool journal, bool paced) {
  return [journal, paced](uint32_t type,
                          const platform::d3d::PresentParameters& p) -> std::unique_ptr<platform::d3d::Device> {
    auto d = std::make_unique<platform::d3d::RecordingDevice>(p, type);
    d->SetRecording(false);
    d->SetFramePacing(paced && type == platform::d3d::kDeviceTypeDraw);
    if (journal && type == platform::d3d::kDeviceTypeDraw) {
      d->EnableJournal(true);
      d->SetJournalSink([](const std::string& line) { rex::log::Info(rex::log::kGpu, "journal: {}", line); });
    }
    return d;
  };
}

// The pad scripts' capture: the frame the Vulkan device showed last, as an RGBA PNG.
bool CaptureShownFrame(const std::string& path, std::string* error) {
  auto* device = dynamic_cast<platform::d3d::vulkan::VulkanDevice*>(platform::d3d::CurrentDevice());
  if (device == nullptr) {
    *error = "no Vulkan device draws";
    return false;
  }
  auto picture = device->ReadBackFrontBuffer();
  if (!picture) {
    *error = picture.error().message;
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture->width;
  image.height = picture->height;
  image.format = PNG_FORMAT_RGBA;
  if (picture->rgba.size() != size_t{picture->width} * picture->height * 4 ||
      !png_image_write_to_file(&image, path.c_str(), 0, picture->rgba.data(), 0, nullptr)) {
    *error = fmt::format("{} cannot be written", path);
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace

void WindowSize(const rex::SettingsRegistry& settings, uint32_t* width, uint32_t* height) {
  int64_t w = settings.GetInt("ui.video_mode_width", 0);
  int64_t h = settings.GetInt("ui.video_mode_height", 0);
  bool valid = w >= 640 && h >= 480 && w <= 16384 && h <= 16384;
  *width = valid ? static_cast<uint32_t>(w) : 1280;
  *height = valid ? static_cast<uint32_t>(h) : 720;
}

rex::Result<void> DisplayService::Start(rex::kernel::TitleRuntime& runtime) {
  const std::string device = runtime.settings->GetText("gpu.device").value_or("vulkan");
  if (device != "vulkan" && device != "recording") {
    return rex::MakeError(rex::ErrorKind::kInvalidArgument,
                          fmt::format("gpu.device is '{}'; it must be vulkan or recording", device));
  }
  // The picture size the options ask for becomes the back buffer's (host/overrides.cpp): one
  // the device cannot make would leave the run without a picture.
  const LaunchOptions asked = ReadLaunchOptions();
  if (asked.guest_width >= 640 && asked.guest_height >= 480 &&
      (asked.guest_width > platform::d3d::kMaxSurfaceDimension || asked.guest_height > platform::d3d::kMaxSurfaceDimension)) {
    return rex::MakeError(rex::ErrorKind::kInvalidArgument,
                          fmt::format("--ui.video_mode_width and --ui.video_mode_height ask for a {}x{} picture; the "
                                      "drawing device makes at most {}x{}",
                                      asked.guest_width, asked.guest_height, platform::d3d::kMaxSurfaceDimension,
                                      platform::d3d::kMaxSurfaceDimension));
  }
  uint32_t w, h;
  WindowSize(*runtime.settings, &w, &h);
  // Headless only when no display is named or the recording device is asked for: a named display
  // that gives no window ends the start, rather than a game running where nobody can see it.
  if (device == "vulkan" && rex::ui::DisplayNamed()) {
    auto opened = rex::ui::OpenWindowOnDisplay("Quorvane", w, h, runtime.settings->Fullscreen());
    if (!opened) {
      // A connection lost on the way ends the run as a display lost later does.
      const bool lost = opened.error().kind == rex::ErrorKind::kIo;
      return rex::MakeError(opened.error().kind, opened.error().message, lost ? kDisplayLostExitCode : 0);
    }
    window_ = std::move(*opened);
  } else {
    window_ = rex::ui::OpenWindowOrOffscreen("Quorvane", w, h, runtime.settings->Fullscreen());
  }
  if (window_ && input_) {
    input_->SetPumpEvents(false);
    window_->SetEventListener([this](const SDL_Event& e) { input_->HandleEvent(e); });
  }
  if (device == "recording") {
    platform::d3d::SetDeviceFactory(RecordingDeviceFactory(runtime.settings->GetBool("gpu.device_journal", false),
                                                           runtime.settings->GetBool("gpu.vsync", false)));
  } else {
    platform::d3d::SetDeviceFactory(platform::d3d::vulkan::MakeDeviceFactory(*runtime.settings, window_.get()));
    rex::hid::SetFrameCapture(CaptureShownFrame);
  }
  return {};
}

bool DisplayService::Pump() { return window_ ? window_->Pump() : true; }

void DisplayService::Stop() {
  bool lost = window_ && window_->display_lost();
  rex::hid::SetFrameCapture({});
  platform::d3d::DestroyDevices();
  platform::d3d::SetDeviceFactory(nullptr);
  if (input_) input_->SetPumpEvents(true);
  window_.reset();
  // A lost display ends the title as a closed window does, but the run did not end as asked.
  if (lost) {
    if (auto* app = rex::app::CurrentTitleApp()) app->SetExitCode(kDisplayLostExitCode);
  }
}

}  // namespace host
