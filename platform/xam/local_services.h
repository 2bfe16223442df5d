// The local stand-in of the system services, as the game program runs them on this machine:
// user 0 is the one signed-in local user (on Live with `--xam.live`), with the identity kept in
// `<user root>/profile/identity` (profile_file.h), every privilege and no friends; the other
// three slots are empty. Message boxes are shown by the host's message-box presenter on the
// process's main thread (rex/ui/message_box.h) and answered at a later platform pump; with no
// presenter (no display), with `--xam.auto_dialogs` or under a pad script (`--hid.script`, which
// plays every pad; unless `--xam.auto_dialogs=false` is given), the first button is answered at once and
// the texts are logged. The sign-in dialog closes at the next pump; the bound user list is
// empty; the online layer starts and stops; the logon is complete only with `--xam.live`. A
// listener of the Live area hears that the network link is up and, with `--xam.live`, that the
// Live connection is established; no invitation is pending and no user soundtrack plays.
#pragma once

#include <memory>

#include "platform/xam/xam.h"

namespace rex::ui {
class MessageBoxPresenter;
}

namespace rex {
class SettingsRegistry;
}

namespace platform::xam {

// Dialogs shown by a presenter on the main thread. The presenter is asked for when a box
// opens (rex::ui::CurrentMessageBoxPresenter() when none is given); without one the box is
// answered with its first button.
class PresenterDialogs final : public DialogBacking {
 public:
  explicit PresenterDialogs(rex::ui::MessageBoxPresenter* presenter = nullptr) : fixed_(presenter) {}
  ~PresenterDialogs() override { Close(); }
  void Open(const MessageBoxContent& content) override;
  std::optional<MessageBoxAnswer> Poll() override;
  void Close() override;

 private:
  rex::ui::MessageBoxPresenter* fixed_;
  rex::ui::MessageBoxPresenter* presenter_ = nullptr;
  uint64_t ticket_ = 0;
  bool answered_at_once_ = false;
};

// The local stand-in over the settings (`xam.*`, and `app.user_root` for the identity; without
// settings the identity lives in memory only). Logs the signed-in local user.
std::unique_ptr<SystemServices> MakeLocalServices(const rex::SettingsRegistry* settings);

}  // namespace platform::xam
