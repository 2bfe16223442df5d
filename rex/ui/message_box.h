// Message boxes of the host: the title's thread posts a box and polls for its answer; the
// process's main thread shows it from its pump (SDL wants a box without a parent window shown
// on the main thread, and showing blocks until the player answers).
//
// The box shows its buttons in order with the focus button as the Return key's default;
// closing it without a button answers -1. Where no box can be shown (no display), the first
// button is answered and the texts are logged.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rex/app/app.h"

namespace rex::ui {

struct MessageBoxRequest {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // at least one
  uint32_t focus = 0;                // the Return key's button
  bool error_icon = false;
};

class MessageBoxPresenter {
 public:
  // Shows one box and waits for it: the button index, -1 when it was closed without one, or
  // nullopt when it could not be shown. The default shows it with SDL.
  using ShowFunction = std::function<std::optional<int32_t>(const MessageBoxRequest&)>;
  explicit MessageBoxPresenter(ShowFunction show = {});
  MessageBoxPresenter(const MessageBoxPresenter&) = delete;
  MessageBoxPresenter& operator=(const MessageBoxPresenter&) = delete;

  // Any thread: queues a box; returns its ticket (never 0).
  uint64_t Post(MessageBoxRequest request);
  // Any thread: the answer once the box was answered (it is handed out once); nullopt before.
  std::optional<int32_t> Take(uint64_t ticket);
  // Any thread: the box is no longer wanted; a box not shown yet is not shown, the answer of
  // one showing now is dropped.
  void Withdraw(uint64_t ticket);
  size_t Waiting() const;

  // The main thread: shows the posted boxes one after the other; returns how many it showed.
  size_t PumpMainThread();

  // Shows the box with SDL_ShowMessageBox (no parent window).
  static std::optional<int32_t> ShowWithSdl(const MessageBoxRequest& request);

 private:
  ShowFunction show_;
  mutable std::mutex mutex_;
  std::deque<std::pair<uint64_t, MessageBoxRequest>> queue_;
  std::map<uint64_t, int32_t> answers_;
  uint64_t showing_ = 0;
  bool showing_withdrawn_ = false;
  uint64_t next_ticket_ = 1;
};

// The presenter the process's main thread pumps, or nullptr when nobody does.
MessageBoxPresenter* CurrentMessageBoxPresenter();
void SetCurrentMessageBoxPresenter(MessageBoxPresenter* presenter);

// The runtime service that pumps a presenter on the main thread while the title runs. It
// installs its presenter only where a display can show boxes (DISPLAY or WAYLAND_DISPLAY set);
// without one nobody shows boxes and their users answer them themselves.
class MessageBoxService final : public app::TitleService {
 public:
  explicit MessageBoxService(MessageBoxPresenter::ShowFunction show = {}) : presenter_(std::move(show)) {}
  ~MessageBoxService() override;
  std::string_view Name() const override { return "message boxes"; }
  Result<void> Start(kernel::TitleRuntime& runtime) override;
  bool Pump() override;
  void Stop() override;
  MessageBoxPresenter& presenter() { return presenter_; }

 private:
  MessageBoxPresenter presenter_;
  bool installed_ = false;
};

}  // namespace rex::ui
