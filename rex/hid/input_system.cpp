/*
 * Turns key events and a pad backend into controller states in the XInput form. Settings texts are
 * parsed into key bindings, HandleEvent keeps the set of held keys, and GetState lays the mapped
 * keys over user 0's device pad and numbers the result. InputSystem's state calls, Configure and
 * HandleEvent share one mutex, so events and reads may come from different threads. The XamInput
 * functions reach the installed system through an atomic pointer and fall back to one without
 * devices until SetCurrentInputSystem has run.
 */
#include "rex/hid/input_system.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <bit>

#include "rex/base/log.h"

namespace rex::hid {
namespace {

// The pad script takes its button names from these keys by cutting off the "hid.keybind_" prefix,
// so each key must keep it. A new target also needs a case in Apply and a larger array size here
// and in BindingSettings.
constexpr std::array<BindingSetting, 18> kBindings = {{
    {"hid.keybind_lstick_up", PadTarget::kLeftStickUp},
    {"hid.keybind_lstick_down", PadTarget::kLeftStickDown},
    {"hid.keybind_lstick_left", PadTarget::kLeftStickLeft},
    {"hid.keybind_lstick_right", PadTarget::kLeftStickRight},
    {"hid.keybind_dpad_up", PadTarget::kDpadUp},
    {"hid.keybind_dpad_down", PadTarget::kDpadDown},
    {"hid.keybind_dpad_left", PadTarget::kDpadLeft},
    {"hid.keybind_dpad_right", PadTarget::kDpadRight},
    {"hid.keybind_x", PadTarget::kX},
    {"hid.keybind_a", PadTarget::kA},
    {"hid.keybind_b", PadTarget::kB},
    {"hid.keybind_y", PadTarget::kY},
    {"hid.keybind_left_shoulder", PadTarget::kLeftShoulder},
    {"hid.keybind_right_shoulder", PadTarget::kRightShoulder},
    {"hid.keybind_left_trigger", PadTarget::kLeftTrigger},
    {"hid.keybind_right_trigger", PadTarget::kRightTrigger},
    {"hid.keybind_start", PadTarget::kStart},
    {"hid.keybind_back", PadTarget::kBack},
}};

constexpr size_t kMaxBindingText = 512;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool ParseModifier(std::string_view s, uint8_t* out) {
  if (s == "Shift") *out = kModShift;
  else if (s == "Ctrl") *out = kModCtrl;
  else if (s == "Alt") *out = kModAlt;
  else return false;
  return true;
}

// Each part before a '+' must be a modifier and what remains is the key: "Ctrl+Shift+Up" gives
// kModCtrl | kModShift = 3 with the key Up. Parts are not trimmed here, so "Shift + Up" is refused
// because "Shift " with its blank is no modifier.
Result<KeyAlternative> ParseAlternative(std::string_view text) {
  KeyAlternative alt{SDLK_UNKNOWN, 0};
  std::string_view rest = text;
  for (;;) {
    size_t plus = rest.find('+');
    if (plus == std::string_view::npos) break;
    uint8_t mod;
    std::string_view part = rest.substr(0, plus);
    if (!ParseModifier(part, &mod)) {
      return MakeError(ErrorKind::kInvalidArgument, fmt::format("'{}' is not a modifier (Shift, Ctrl or Alt)", part));
    }
    alt.modifiers |= mod;
    rest.remove_prefix(plus + 1);
  }
  if (rest.empty()) return MakeError(ErrorKind::kInvalidArgument, fmt::format("'{}' names no key", text));
  // SDL needs a terminated string, which a view into the middle of the text is not.
  std::string name(rest);
  SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
  if (key == SDLK_UNKNOWN) return MakeError(ErrorKind::kInvalidArgument, fmt::format("'{}' is not a key name", rest));
  alt.key = key;
  return alt;
}

void Apply(PadTarget t, KeyboardMapper::Output& o) {
  XInputGamepad& p = o.pad;
  // Adding in int and clamping keeps the sum inside int16_t: two keys for up give 65534, cut to
  // 32767, while up and down together give 0.
  auto add = [](int16_t v, int d) { return static_cast<int16_t>(std::clamp(int{v} + d, -32767, 32767)); };
  switch (t) {
    // The flag records that a key drives the axis even when the sum is 0, so opposite keys can
    // still hold a device's stick at the centre.
    case PadTarget::kLeftStickUp: p.thumb_ly = add(p.thumb_ly, 32767); o.stick_y = true; break;
    case PadTarget::kLeftStickDown: p.thumb_ly = add(p.thumb_ly, -32767); o.stick_y = true; break;
    case PadTarget::kLeftStickLeft: p.thumb_lx = add(p.thumb_lx, -32767); o.stick_x = true; break;
    case PadTarget::kLeftStickRight: p.thumb_lx = add(p.thumb_lx, 32767); o.stick_x = true; break;
    case PadTarget::kDpadUp: p.buttons |= kButtonDpadUp; break;
    case PadTarget::kDpadDown: p.buttons |= kButtonDpadDown; break;
    case PadTarget::kDpadLeft: p.buttons |= kButtonDpadLeft; break;
    case PadTarget::kDpadRight: p.buttons |= kButtonDpadRight; break;
    case PadTarget::kX: p.buttons |= kButtonX; break;
    case PadTarget::kA: p.buttons |= kButtonA; break;
    case PadTarget::kB: p.buttons |= kButtonB; break;
    case PadTarget::kY: p.buttons |= kButtonY; break;
    case PadTarget::kLeftShoulder: p.buttons |= kButtonLeftShoulder; break;
    case PadTarget::kRightShoulder: p.buttons |= kButtonRightShoulder; break;
    case PadTarget::kLeftTrigger: p.left_trigger = 255; o.left_trigger = true; break;
    case PadTarget::kRightTrigger: p.right_trigger = 255; o.right_trigger = true; break;
    case PadTarget::kStart: p.buttons |= kButtonStart; break;
    case PadTarget::kBack: p.buttons |= kButtonBack; break;
  }
}

std::atomic<InputSystem*> g_current{nullptr};

}  // namespace

const std::array<BindingSetting, 18>& BindingSettings() { return kBindings; }

// An empty or blank text is valid and binds nothing. Otherwise one bad alternative refuses the
// whole text, so "W," fails on the empty part after the comma.
Result<std::vector<KeyAlternative>> ParseKeyBinding(std::string_view text) {
  if (text.size() > kMaxBindingText) {
    return MakeError(ErrorKind::kInvalidArgument, "key binding text is too long");
  }
  std::vector<KeyAlternative> out;
  if (Trim(text).empty()) return out;
  std::string_view rest = text;
  for (;;) {
    size_t comma = rest.find(',');
    // Without a comma, npos as the length takes all that is left, and the check below ends the
    // loop after this last part.
    std::string_view part = Trim(rest.substr(0, comma));
    auto alt = ParseAlternative(part);
    if (!alt) return unexpected<Error>(alt.error());
    out.push_back(*alt);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// Rebuilds the bindings from nothing, so a setting that is absent or does not parse leaves its
// target unbound. Held keys are not touched.
void KeyboardMapper::Configure(const SettingsRegistry& settings) {
  bindings_.clear();
  for (const auto& b : kBindings) {
    auto text = settings.GetText(b.key);
    if (!text) continue;
    auto alts = ParseKeyBinding(*text);
    if (!alts) {
      log::Warning(log::kHid, "Ignoring key binding {}='{}': {}", b.key, *text, alts.error().message);
      continue;
    }
    for (const auto& a : *alts) bindings_.push_back({b.target, a});
  }
}

// For each held key only the bindings with the most modifiers apply, among those whose modifiers
// are all held. With "Up" on the d-pad and "Shift+Up" on the stick, Shift and Up move only the
// stick; Ctrl and Up still press the d-pad, as extra modifiers do not matter. Bindings that tie
// all apply.
KeyboardMapper::Output KeyboardMapper::Map() const {
  Output out;
  for (int32_t key : down_) {
    int best = -1;
    for (const auto& b : bindings_) {
      if (b.alternative.key != key || (b.alternative.modifiers & ~modifiers_) != 0) continue;
      best = std::max(best, std::popcount(static_cast<unsigned>(b.alternative.modifiers)));
    }
    // No binding of this key matched; an unmodified match would have set best to 0.
    if (best < 0) continue;
    for (const auto& b : bindings_) {
      if (b.alternative.key != key || (b.alternative.modifiers & ~modifiers_) != 0) continue;
      if (std::popcount(static_cast<unsigned>(b.alternative.modifiers)) == best) Apply(b.target, out);
    }
  }
  return out;
}

InputSystem::InputSystem(std::unique_ptr<PadBackend> backend) : backend_(std::move(backend)) {
  // The other methods use backend_ without a check, so a null argument is replaced here.
  if (!backend_) backend_ = std::make_unique<NullPadBackend>();
}

void InputSystem::Configure(const SettingsRegistry& settings) {
  std::lock_guard lock(mutex_);
  keyboard_enabled_ = settings.GetBool("hid.mnk_mode", false);
  keyboard_.Configure(settings);
}

void InputSystem::HandleEvent(const SDL_Event& event) {
  std::lock_guard lock(mutex_);
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint8_t mods = 0;
      SDL_Keymod m = static_cast<SDL_Keymod>(event.key.keysym.mod);
      if (m & KMOD_SHIFT) mods |= kModShift;
      if (m & KMOD_CTRL) mods |= kModCtrl;
      if (m & KMOD_ALT) mods |= kModAlt;
      // The modifiers are replaced by the event's own state, not accumulated, so they are right
      // even if an earlier modifier event was missed.
      keyboard_.SetModifiers(mods);
      if (event.type == SDL_KEYDOWN) keyboard_.KeyDown(event.key.keysym.sym);
      else keyboard_.KeyUp(event.key.keysym.sym);
      break;
    }
    case SDL_WINDOWEVENT:
      // The key-up of a key held while the focus leaves may go to another window, which would
      // leave the key stuck down.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keyboard_.ReleaseAll();
      break;
    default:
      break;
  }
}

// A null state or a user past the last slot reads as not connected. The packet number changes only
// when the pad differs from the last one returned or the user has just connected, so a caller can
// compare numbers to detect input.
uint32_t InputSystem::GetState(uint32_t user, XInputState* state) {
  if (user >= kMaxUsers || !state) return kErrorDeviceNotConnected;
  std::lock_guard lock(mutex_);
  XInputGamepad pad;
  bool connected = backend_->GetPad(static_cast<int>(user), &pad);
  if (user == 0 && keyboard_enabled_) {
    // The keyboard alone starts from a neutral pad, whatever the failed backend call left in it.
    if (!connected) pad = XInputGamepad{};
    connected = true;
    KeyboardMapper::Output k = keyboard_.Map();
    pad.buttons |= k.pad.buttons;
    // Buttons of both sources are merged, but an axis or trigger is replaced only while a key
    // drives it; otherwise the device's value stays.
    if (k.stick_x) pad.thumb_lx = k.pad.thumb_lx;
    if (k.stick_y) pad.thumb_ly = k.pad.thumb_ly;
    if (k.left_trigger) pad.left_trigger = k.pad.left_trigger;
    if (k.right_trigger) pad.right_trigger = k.pad.right_trigger;
  }
  if (!connected) {
    // Forgetting the user makes the next connection raise the packet number even if its pad equals
    // the last one.
    seen_[user] = false;
    return kErrorDeviceNotConnected;
  }
  if (!seen_[user] || !(pad == last_[user])) {
    ++packet_[user];
    last_[user] = pad;
    seen_[user] = true;
  }
  state->packet_number = packet_[user];
  state->gamepad = pad;
  return kErrorSuccess;
}

uint32_t InputSystem::GetCapabilities(uint32_t user, XInputCapabilities* caps) {
  if (user >= kMaxUsers || !caps) return kErrorDeviceNotConnected;
  std::lock_guard lock(mutex_);
  XInputCapabilities c{};
  // A device's own answer comes first; the plain gamepad below stands for the keyboard only when
  // user 0 has no device.
  if (backend_->GetCapabilities(static_cast<int>(user), &c)) {
    *caps = c;
    return kErrorSuccess;
  }
  if (user == 0 && keyboard_enabled_) {
    *caps = XInputCapabilities{kDeviceTypeGamepad, kDeviceSubTypeGamepad, 0, {}, {}};
    return kErrorSuccess;
  }
  return kErrorDeviceNotConnected;
}

uint32_t InputSystem::SetState(uint32_t user, const XInputVibration* vibration) {
  if (user >= kMaxUsers || !vibration) return kErrorDeviceNotConnected;
  std::lock_guard lock(mutex_);
  if (backend_->SetRumble(static_cast<int>(user), vibration->left_motor_speed, vibration->right_motor_speed)) {
    return kErrorSuccess;
  }
  // The keyboard has no motors, but its user counts as connected, so the request succeeds without
  // effect.
  return (user == 0 && keyboard_enabled_) ? kErrorSuccess : kErrorDeviceNotConnected;
}

InputSystem& CurrentInputSystem() {
  static InputSystem null_system(std::make_unique<NullPadBackend>());
  InputSystem* s = g_current.load(std::memory_order_acquire);
  return s ? *s : null_system;
}

// The pointer is not owned: the system must outlive its use here, or be replaced with null before
// it is destroyed. Release pairs with the acquire in CurrentInputSystem, so a reader that sees the
// pointer also sees the set-up done before this call.
void SetCurrentInputSystem(InputSystem* system) { g_current.store(system, std::memory_order_release); }

uint32_t XamInputGetState(uint32_t user, uint32_t, XInputState* state) {
  return CurrentInputSystem().GetState(user, state);
}
uint32_t XamInputGetCapabilities(uint32_t user, uint32_t, XInputCapabilities* caps) {
  return CurrentInputSystem().GetCapabilities(user, caps);
}
uint32_t XamInputSetState(uint32_t user, const XInputVibration* vibration) {
  return CurrentInputSystem().SetState(user, vibration);
}

}  // namespace rex::hid
