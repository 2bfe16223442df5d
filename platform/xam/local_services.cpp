#include "platform/xam/local_services.h"

#include "platform/xam/profile_file.h"
#include "platform/xam/xam_log.h"
#include "rex/base/settings.h"
#include "rex/ui/message_box.h"

namespace platform::xam {

void PresenterDialogs::Open(const MessageBoxContent& content) {
  Close();
  presenter_ = fixed_ != nullptr ? fixed_ : rex::ui::CurrentMessageBoxPresenter();
  if (presenter_ == nullptr) {
    FirstButtonDialogs().Open(content);
    answered_at_once_ = true;
    return;
  }
  rex::ui::MessageBoxRequest r;
  r.title = content.title;
  r.text = content.text;
  r.buttons = content.buttons;
  r.focus = content.focus;
  r.error_icon = content.style == kMessageBoxErrorIcon;
  ticket_ = presenter_->Post(std::move(r));
}

std::optional<MessageBoxAnswer> PresenterDialogs::Poll() {
  if (answered_at_once_) {
    answered_at_once_ = false;
    return MessageBoxAnswer{};
  }
  if (presenter_ == nullptr || ticket_ == 0) return std::nullopt;
  std::optional<int32_t> a = presenter_->Take(ticket_);
  if (!a) return std::nullopt;
  ticket_ = 0;
  if (*a < 0) return MessageBoxAnswer{true, 0};
  return MessageBoxAnswer{false, static_cast<uint32_t>(*a)};
}

void PresenterDialogs::Close() {
  if (presenter_ != nullptr && ticket_ != 0) presenter_->Withdraw(ticket_);
  ticket_ = 0;
  answered_at_once_ = false;
}

std::unique_ptr<SystemServices> MakeLocalServices(const rex::SettingsRegistry* settings) {
  const ServicesConfig config = ConfigFromSettings(settings);
  const Identity identity = LoadOrCreateIdentity(settings != nullptr ? settings->UserRoot() : std::string());
  auto users = std::make_unique<Users>(settings, &identity);
  std::unique_ptr<DialogBacking> dialogs;
  if (config.auto_dialogs) {
    dialogs = std::make_unique<FirstButtonDialogs>();
  } else {
    dialogs = std::make_unique<PresenterDialogs>();
  }
  rex::log::Info(kXam, "local user 0 signed in as '{}' (XUID {:#018x}){}", users->Name(0), users->Xuid(0),
                 config.live ? ", on Live" : "");
  return std::make_unique<SystemServices>(config, std::move(users), std::move(dialogs));
}

}  // namespace platform::xam
