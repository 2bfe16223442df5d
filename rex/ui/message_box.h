// Message boxes of the host: the title's thread posts a box and polls for its answer; the
// process's main thread shows it from its pump.
//
// The game program shows each box in a process of its own (this program started again with
// kMessageBoxChildOption), so the main thread never waits for the player: it goes on pumping
// the window, the signals and the quit request while a box is open, and it ends a box that is
// no longer wanted by ending that process. Nothing of the game's state is in the box's
// process: when the display goes away under an open box, that process ends on its own and
// takes nothing of ours with it.
//
// The box shows its buttons in order with the focus button as the Return key's default;
// closing it without a button answers -1. Where no box can be shown (no display), the first
// button is answered and the texts are logged.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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

// The option that makes the game program a box's process (see RunMessageBoxChild).
inline constexpr const char* kMessageBoxChildOption = "--zqr-message-box";

// What a box that was started answers, once it is over: the button index, -1 when it was
// closed without one, or kBoxNotShown.
inline constexpr int32_t kBoxNotShown = INT32_MIN;

// A box shown away from the main thread.
class ShowingBox {
 public:
  virtual ~ShowingBox() = default;
  // nullopt while the box shows, then its answer (see kBoxNotShown).
  virtual std::optional<int32_t> Poll() = 0;
  // Takes the box away at once; Poll is not asked again.
  virtual void End() = 0;
};

class MessageBoxPresenter {
 public:
  // Shows one box and waits for it: the button index, -1 when it was closed without one, or
  // nullopt when it could not be shown. The default shows it with SDL in this process.
  using ShowFunction = std::function<std::optional<int32_t>(const MessageBoxRequest&)>;
  // Starts one box without waiting for it (nullptr: it cannot be shown).
  using StartFunction = std::function<std::unique_ptr<ShowingBox>(const MessageBoxRequest&)>;
  explicit MessageBoxPresenter(ShowFunction show = {});
  explicit MessageBoxPresenter(StartFunction start);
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

  // The main thread: shows the posted boxes one after the other; returns how many it finished
  // showing. A box started without waiting is polled here; one withdrawn meanwhile is ended.
  size_t PumpMainThread();
  // The main thread, when the run ends: the box showing now is ended, and it and every box
  // posted before or after are answered as closed without a button.
  void CloseAll();

  // Shows the box with SDL_ShowMessageBox (no parent window) and waits for it.
  static std::optional<int32_t> ShowWithSdl(const MessageBoxRequest& request);
  // Starts the box in a process of its own: this program again, with kMessageBoxChildOption.
  static std::unique_ptr<ShowingBox> StartInChildProcess(const MessageBoxRequest& request);

 private:
  // Answers the box showing now and forgets it (not when it was withdrawn).
  void Finish(int32_t answer, const MessageBoxRequest& request);

  StartFunction start_;
  std::unique_ptr<ShowingBox> box_;  // the box showing now (main thread)
  MessageBoxRequest box_request_;
  bool closing_ = false;             // CloseAll was called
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

// A box's process: true when the arguments ask this program to be one.
bool IsMessageBoxChild(int argc, char** argv);
// Shows the box the arguments describe and writes the button index (or -1) to standard output;
// the process's exit code is 0, or 1 when the box could not be shown. The arguments after the
// option: "error" or "info", the focus button, the title, the text, the buttons.
int RunMessageBoxChild(int argc, char** argv);

// The runtime service that pumps a presenter on the main thread while the title runs. It
// installs its presenter only where a display can show boxes (DISPLAY or WAYLAND_DISPLAY set);
// without one nobody shows boxes and their users answer them themselves. By default each box
// is shown in a process of its own; once the run is to end (a quit request), the box is
// taken away and every box is answered as closed.
class MessageBoxService final : public app::TitleService {
 public:
  MessageBoxService() : presenter_(MessageBoxPresenter::StartFunction(MessageBoxPresenter::StartInChildProcess)) {}
  explicit MessageBoxService(MessageBoxPresenter::ShowFunction show) : presenter_(std::move(show)) {}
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
