// The X11 side of the host window. Xlib ends the process from its default error handlers:
// a lost connection to the X server (the server ended, the client was killed) or an error on
// a window the window system destroyed would call exit() on whichever thread noticed it,
// while the title still runs on its own. These handlers note the fault instead, so the window
// turns it into a quit request and the title ends cleanly. Without X11 (another video driver)
// every call is a no-op.
#pragma once

#include <cstdint>

struct SDL_Window;
union SDL_Event;

namespace rex::ui::x11 {

// Runs `open`, which makes SDL's connection and window (and watches it), with a handler in place
// for a connection lost on the way: until Watch has given the connection its own exit handler,
// Xlib would end the process from its default one. False when the connection was lost before
// `open` returned (DisplayLost is then true); `open` was then left in the middle, so SDL's video
// must not be asked anything more. `open` keeps no object with a destructor of its own.
bool GuardOpen(void (*open)(void* context), void* context);

// Installs the handlers for the window's connection and asks SDL for the window system's own
// events; Unwatch restores the previous handlers.
void Watch(SDL_Window* window);
void Unwatch();
// Waits for the answers to every request made so far, so their errors reach these handlers
// (SDL puts Xlib's default handler back before it closes the connection).
void Sync();

// Looks at a window-system event SDL hands on (SDL_SYSWMEVENT): the window's destruction by
// someone else is noted (SDL itself does not report it).
void NoteEvent(const SDL_Event& event);

// The connection to the X server is gone; nothing more can be shown.
bool DisplayLost();
// DisplayLost, or the server has closed the connection though no one has read from it since.
// Asked before a frame is handed to the window system: a present over a connection that has
// failed can spin in the Vulkan driver's window-system code and never return.
bool ConnectionClosed();
// The window was destroyed by someone else (the window system, another client).
bool WindowGone();
// X protocol errors noted that concern neither (they are not fatal), and the last one's code.
uint32_t OtherErrors();
int LastErrorCode();

// Gives the window a black background, so it shows black, not what lay beneath it, until the
// first frame arrives.
void SetBlackBackground(SDL_Window* window);

}  // namespace rex::ui::x11
