#include "rex/ui/message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>

#include "rex/base/log.h"

namespace rex::ui {
namespace {

constexpr log::LogCategory kUi{"ui", "The host's windows and message boxes"};

std::atomic<MessageBoxPresenter*> g_presenter{nullptr};

void LogUnshown(const MessageBoxRequest& r, std::string_view why) {
  std::string buttons;
  for (const auto& b : r.buttons) buttons += (buttons.empty() ? "[" : " [") + b + "]";
  log::Info(kUi, "message box \"{}\" \"{}\" {} not shown ({}); the first button is answered", r.title, r.text,
            buttons, why);
}

}  // namespace

MessageBoxPresenter::MessageBoxPresenter(ShowFunction show) : show_(show ? std::move(show) : ShowFunction(ShowWithSdl)) {}

uint64_t MessageBoxPresenter::Post(MessageBoxRequest request) {
  std::lock_guard lock(mutex_);
  const uint64_t ticket = next_ticket_++;
  queue_.emplace_back(ticket, std::move(request));
  return ticket;
}

std::optional<int32_t> MessageBoxPresenter::Take(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto it = answers_.find(ticket);
  if (it == answers_.end()) return std::nullopt;
  const int32_t answer = it->second;
  answers_.erase(it);
  return answer;
}

void MessageBoxPresenter::Withdraw(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  std::erase_if(queue_, [ticket](const auto& q) { return q.first == ticket; });
  answers_.erase(ticket);
  if (showing_ == ticket) showing_withdrawn_ = true;
}

size_t MessageBoxPresenter::Waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

size_t MessageBoxPresenter::PumpMainThread() {
  size_t shown = 0;
  for (;;) {
    MessageBoxRequest request;
    uint64_t ticket = 0;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return shown;
      ticket = queue_.front().first;
      request = std::move(queue_.front().second);
      queue_.pop_front();
      showing_ = ticket;
      showing_withdrawn_ = false;
    }
    std::optional<int32_t> answer;
    if (!request.buttons.empty()) answer = show_(request);
    if (!answer) {
      LogUnshown(request, request.buttons.empty() ? "no buttons" : "no display");
      answer = 0;
    }
    ++shown;
    std::lock_guard lock(mutex_);
    if (!showing_withdrawn_) answers_[ticket] = *answer;
    showing_ = 0;
  }
}

std::optional<int32_t> MessageBoxPresenter::ShowWithSdl(const MessageBoxRequest& r) {
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < r.buttons.size(); ++i) {
    SDL_MessageBoxButtonData b{};
    b.buttonid = static_cast<int>(i);
    b.text = r.buttons[i].c_str();
    if (i == r.focus) b.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    buttons.push_back(b);
  }
  SDL_MessageBoxData data{};
  data.flags = r.error_icon ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  data.window = nullptr;
  data.title = r.title.c_str();
  data.message = r.text.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    log::Warning(kUi, "a message box cannot be shown: {}", SDL_GetError());
    return std::nullopt;
  }
  return pressed < 0 || static_cast<size_t>(pressed) >= r.buttons.size() ? -1 : pressed;
}

MessageBoxPresenter* CurrentMessageBoxPresenter() { return g_presenter.load(); }
void SetCurrentMessageBoxPresenter(MessageBoxPresenter* presenter) { g_presenter.store(presenter); }

MessageBoxService::~MessageBoxService() { Stop(); }

Result<void> MessageBoxService::Start(kernel::TitleRuntime&) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || x[0] == 0) && (wayland == nullptr || wayland[0] == 0)) {
    log::Info(kUi, "no display: message boxes answer their first button");
    return {};
  }
  SetCurrentMessageBoxPresenter(&presenter_);
  installed_ = true;
  return {};
}

bool MessageBoxService::Pump() {
  presenter_.PumpMainThread();
  return true;
}

void MessageBoxService::Stop() {
  if (!installed_) return;
  if (CurrentMessageBoxPresenter() == &presenter_) SetCurrentMessageBoxPresenter(nullptr);
  installed_ = false;
}

}  // namespace rex::ui
