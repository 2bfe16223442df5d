/*
 * Checks the input path from both ends: key binding text parsed into key and modifier
 * alternatives, and SDL controller state turned into XInput-style pads. The parser and the axis
 * conversions are tested as plain calls. The backend is tested with SDL virtual joysticks, whose
 * changes reach it only as events taken from SDL's queue, so each attach, detach or state change
 * must be pumped before the pad is read.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "rex/base/log.h"
#include "rex/hid/input_system.h"
#include "rex/hid/sdl_pad_backend.h"

namespace rex::hid {
namespace {

// A comma separates alternatives and a plus joins modifiers to a key, so "Ctrl+Alt+F1" gives one
// alternative with both modifier bits. Empty text is a valid binding with no alternatives, while
// an empty item, as in "W,,Up", fails the whole text.
TEST(KeyBindingParser, Table) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<KeyAlternative> alts;
  } cases[] = {
      {"W, Up", true, {{SDLK_w, 0}, {SDLK_UP, 0}}},
      {"S, Down", true, {{SDLK_s, 0}, {SDLK_DOWN, 0}}},
      {"A, Left", true, {{SDLK_a, 0}, {SDLK_LEFT, 0}}},
      {"D, Right", true, {{SDLK_d, 0}, {SDLK_RIGHT, 0}}},
      {"Shift+Up", true, {{SDLK_UP, kModShift}}},
      {"Shift+Down", true, {{SDLK_DOWN, kModShift}}},
      {"Shift+Left", true, {{SDLK_LEFT, kModShift}}},
      {"Shift+Right", true, {{SDLK_RIGHT, kModShift}}},
      {"J, Z", true, {{SDLK_j, 0}, {SDLK_z, 0}}},
      {"K, Space", true, {{SDLK_k, 0}, {SDLK_SPACE, 0}}},
      {"L, X", true, {{SDLK_l, 0}, {SDLK_x, 0}}},
      {"I, C", true, {{SDLK_i, 0}, {SDLK_c, 0}}},
      {"U", true, {{SDLK_u, 0}}},
      {"O", true, {{SDLK_o, 0}}},
      {"Q", true, {{SDLK_q, 0}}},
      {"E", true, {{SDLK_e, 0}}},
      {"Return", true, {{SDLK_RETURN, 0}}},
      {"Backspace, Tab", true, {{SDLK_BACKSPACE, 0}, {SDLK_TAB, 0}}},
      {"Ctrl+Alt+F1", true, {{SDLK_F1, kModCtrl | kModAlt}}},
      {"", true, {}},
      {"Shift+", false, {}},
      {"+W", false, {}},
      {"Hyper+W", false, {}},
      {"NoSuchKey", false, {}},
      {"W,,Up", false, {}},
      {"W, ", false, {}},
      {"Shift+Shift+Shift+", false, {}},
  };
  for (const auto& c : cases) {
    auto r = ParseKeyBinding(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    // Both conditions are needed: a wrongly rejected text has no value to dereference, and a
    // wrongly accepted one has already failed above.
    if (r && c.ok) {
      EXPECT_EQ(*r, c.alts) << c.text;
    }
  }
  EXPECT_FALSE(ParseKeyBinding(std::string(4096, 'W')));
}

TEST(SdlBackend, AxisConversion) {
  // Negating -32768 gives 32768, one more than a signed 16-bit value holds, so the inverted result
  // stops at 32767.
  EXPECT_EQ(SdlPadBackend::StickFromSdl(-32768, true), 32767);
  EXPECT_EQ(SdlPadBackend::StickFromSdl(32767, true), -32767);
  EXPECT_EQ(SdlPadBackend::StickFromSdl(-32768, false), -32768);
  EXPECT_EQ(SdlPadBackend::TriggerFromSdl(32767), 255);
  EXPECT_EQ(SdlPadBackend::TriggerFromSdl(0), 0);
  EXPECT_EQ(SdlPadBackend::TriggerFromSdl(-5), 0);
}

class SdlVirtualPads : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
  int AttachPad() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    return index;
  }
  // The update makes SDL take in the virtual joysticks' new state and queue its events; the loop
  // then hands them to the backend until the queue is empty.
  void Pump(SdlPadBackend& backend) {
    SDL_Event e;
    SDL_GameControllerUpdate();
    while (SDL_PollEvent(&e)) backend.HandleEvent(e);
  }
};

TEST_F(SdlVirtualPads, UsersButtonsAxesAndAttachOrder) {
  SdlPadBackend backend;
  int first = AttachPad();
  int second = AttachPad();
  Pump(backend);
  XInputGamepad pad;
  ASSERT_TRUE(backend.GetPad(0, &pad));
  ASSERT_TRUE(backend.GetPad(1, &pad));
  EXPECT_FALSE(backend.GetPad(2, &pad));

  // SDL finds a joystick by instance ID only while it is open, so a non-null result also shows
  // that the backend opened the second pad.
  SDL_Joystick* j1 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(second));
  ASSERT_NE(j1, nullptr);
  SDL_JoystickSetVirtualButton(j1, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(j1, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualAxis(j1, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  SDL_JoystickSetVirtualAxis(j1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  Pump(backend);
  ASSERT_TRUE(backend.GetPad(1, &pad));
  EXPECT_EQ(pad.buttons, kButtonA | kButtonDpadLeft);
  EXPECT_EQ(pad.thumb_ly, 32767);  // SDL's up is negative
  EXPECT_EQ(pad.right_trigger, 255);
  XInputCapabilities caps;
  ASSERT_TRUE(backend.GetCapabilities(1, &caps));
  EXPECT_EQ(caps.sub_type, 1);
  EXPECT_TRUE(backend.SetRumble(1, 1000, 0));
  EXPECT_FALSE(backend.SetRumble(3, 1000, 0));

  // Detaching the first frees user 0; the next attach takes it.
  SDL_JoystickDetachVirtual(first);
  Pump(backend);
  EXPECT_FALSE(backend.GetPad(0, &pad));
  // User 1 keeps its number when user 0 leaves; users are not renumbered like SDL's device
  // indices.
  EXPECT_TRUE(backend.GetPad(1, &pad));
  AttachPad();
  Pump(backend);
  EXPECT_TRUE(backend.GetPad(0, &pad));
  EXPECT_FALSE(backend.GetPad(2, &pad));
}

}  // namespace
}  // namespace rex::hid
