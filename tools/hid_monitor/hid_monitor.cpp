// zqr_hid_monitor [--hid.keybind_a=...]: opens a small window (keyboard focus) and prints the
// state of users 0-3 whenever one changes. The keyboard drives user 0 with the default
// bindings unless --hid.mnk_mode=false is given. Close the window or press Escape to end.
#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rex/base/cli.h"
#include "rex/base/settings.h"
#include "rex/hid/input_system.h"
#include "rex/hid/sdl_pad_backend.h"

int main(int argc, char** argv) {
  rex::SettingsRegistry settings;
  const std::pair<const char*, const char*> defaults[] = {
      {"hid.mnk_mode", "true"}, {"hid.keybind_lstick_up", "W, Up"}, {"hid.keybind_lstick_down", "S, Down"},
      {"hid.keybind_lstick_left", "A, Left"}, {"hid.keybind_lstick_right", "D, Right"},
      {"hid.keybind_dpad_up", "Shift+Up"}, {"hid.keybind_dpad_down", "Shift+Down"},
      {"hid.keybind_dpad_left", "Shift+Left"}, {"hid.keybind_dpad_right", "Shift+Right"}, {"hid.keybind_x", "J, Z"},
      {"hid.keybind_a", "K, Space"}, {"hid.keybind_b", "L, X"}, {"hid.keybind_y", "I, C"},
      {"hid.keybind_left_shoulder", "U"}, {"hid.keybind_right_shoulder", "O"}, {"hid.keybind_left_trigger", "Q"},
      {"hid.keybind_right_trigger", "E"}, {"hid.keybind_start", "Return"}, {"hid.keybind_back", "Backspace, Tab"},
  };
  for (auto [k, v] : defaults) (void)settings.SetText(rex::SettingLayer::kProgram, k, v);
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& [k, v] : rex::CLIArgList::Parse(args).Options()) {
    if (auto ok = settings.SetText(rex::SettingLayer::kCommandLine, k, v); !ok) {
      std::fprintf(stderr, "%s\n", ok.error().message.c_str());
      return 2;
    }
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("zqr_hid_monitor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320, 120, 0);
  auto backend = std::make_unique<rex::hid::SdlPadBackend>();
  auto* pads = backend.get();
  rex::hid::InputSystem input(std::move(backend));
  input.Configure(settings);
  pads->OpenAttached();
  uint32_t last[4] = {~0u, ~0u, ~0u, ~0u};
  bool running = true;
  while (running) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) running = false;
      if (!pads->HandleEvent(e)) input.HandleEvent(e);
    }
    for (uint32_t u = 0; u < 4; ++u) {
      rex::hid::XInputState st{};
      uint32_t r = input.GetState(u, &st);
      uint32_t key = r == 0 ? st.packet_number : 0xFFFFFFFE;
      if (key == last[u]) continue;
      last[u] = key;
      if (r != 0) {
        std::printf("user %u: no device (%u)\n", u, r);
      } else {
        const auto& g = st.gamepad;
        std::printf("user %u: packet %u buttons %04X lt %3u rt %3u l (%6d,%6d) r (%6d,%6d)\n", u, st.packet_number,
                    g.buttons, g.left_trigger, g.right_trigger, g.thumb_lx, g.thumb_ly, g.thumb_rx, g.thumb_ry);
      }
      std::fflush(stdout);
    }
    SDL_Delay(10);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
