// A content store over a device that misbehaves on request: it goes away and comes back,
// reports other free bytes, refuses the next mount or thumbnail, completes the next request
// inside its call, or has its selector cancelled. Everything else is the real store over its
// user root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/xam/content_store.h"
#include "platform/xam/notifications.h"
#include "platform/xam/xam.h"

namespace test::xam {

class FaultyContentStore final : public platform::xam::ContentStore {
 public:
  using ContentStore::ContentStore;

  // The device goes away (every call that needs it fails with 1167, and the selector offers
  // none) or comes back; either posts notification 11 on the installed system services.
  void RemoveDevice() { SetConnected(false); }
  void RestoreDevice() { SetConnected(true); }

  // The free bytes the device reports (nullopt: the file system's).
  std::optional<uint64_t> free_bytes;
  // The next mount fails with this code (completing as a request would).
  std::optional<uint32_t> fail_next_mount;
  // The next thumbnail is refused with this code.
  std::optional<uint32_t> fail_next_thumbnail;
  // The next request completes inside its call (0 or its error answered at once).
  bool complete_next_at_once = false;
  // The selector's answer: the local device, or a cancel (device 0).
  bool selector_cancels = false;

 protected:
  bool DeviceConnected() const override { return connected_; }
  uint64_t ReportedFreeBytes(uint64_t measured) override { return free_bytes.value_or(measured); }
  std::optional<uint32_t> MountRefusal() override { return Take(fail_next_mount); }
  std::optional<uint32_t> ThumbnailRefusal() override { return Take(fail_next_thumbnail); }
  uint32_t CompletionDelay(uint32_t frames) override {
    if (!complete_next_at_once) return frames;
    complete_next_at_once = false;
    return 0;
  }
  bool SelectorCancels() override { return selector_cancels; }

 private:
  void SetConnected(bool connected) {
    connected_ = connected;
    if (platform::xam::SystemServices* s = platform::xam::CurrentServices()) {
      s->PostNotification(platform::xam::kNotifyStorageDevices, 0);
    }
  }
  static std::optional<uint32_t> Take(std::optional<uint32_t>& code) {
    std::optional<uint32_t> taken = code;
    code.reset();
    return taken;
  }

  bool connected_ = true;
};

}  // namespace test::xam
