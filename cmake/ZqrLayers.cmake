# The program's areas, bottom to top: the one declared order of the layering.
#
# An area may link and include the areas below it on its own ladder, never one above it; it
# reaches another area through that area's public headers only. zqr_check_layers
# (cmake/ZqrLayerCheck.cmake) holds every production library and source to this order when
# the build is configured, and no edge may run against it. Test, fuzz and benchmark programs and
# the libraries of testing/ may use any area.
#
# zqr_layer(<area> LADDER <ladder> FOLDERS <path>... PUBLIC <header>... | PUBLIC ALL
#           [ABOUT <text>])
# FOLDERS are folders (or single files) of the tree, relative to its root; a file belongs to
# the area of its longest folder. PUBLIC names the headers other areas may include, or ALL for
# an area every header of which is its interface (the runtime's and the platform's libraries,
# one header each). Areas are declared bottom first.

# The game program.
zqr_layer(rex LADDER "game program" FOLDERS rex PUBLIC ALL
  ABOUT "the runtime: kernel, files, input, audio, window, clock")
zqr_layer(platform LADDER "game program" FOLDERS platform PUBLIC ALL
  ABOUT "the console's services: graphics device, network, voice, audio mixer, storage")
zqr_layer(memory LADDER "game program" FOLDERS title/memory
  PUBLIC title/memory/memory.h title/memory/heap.h title/memory/memory_constants.h
  ABOUT "the title's heaps, operator new, locks, event channels, random streams")
zqr_layer(base LADDER "game program" FOLDERS title/base
  PUBLIC title/base/base.h title/base/base_constants.h title/base/base_memory.h
    title/base/double_math.h title/base/format.h title/base/format_float.h
    title/base/fused_path.h title/base/matrix.h title/base/outside_lifetime.h
    title/base/shift_jis.h title/base/string_util.h title/base/unicode.h
    title/base/tasks.h title/base/upper_table.h
    title/base/fused_builds.inc
  ABOUT "the title's base library: text, numbers, matrices, tasks, stopwatch, frame clock")
zqr_layer(files LADDER "game program" FOLDERS title/files
  PUBLIC title/files/files.h title/files/files_constants.h title/files/resources/resources.h
  ABOUT "the file layer and the resource tables")
zqr_layer(live LADDER "game program" FOLDERS title/live
  PUBLIC title/live/live.h title/live/live_constants.h title/live/live_values.h
  ABOUT "the console's online services as the title uses them: sign-in, presence, saves")
zqr_layer(render LADDER "game program" FOLDERS title/render
  PUBLIC title/render/render.h title/render/render_constants.h title/render/render_values.h
  ABOUT "the renderer: device, textures, render resources")
zqr_layer(sound LADDER "game program" FOLDERS title/sound
  PUBLIC title/sound/sound.h title/sound/sound_constants.h
  ABOUT "the sound manager")
zqr_layer(board LADDER "game program" FOLDERS title/board
  PUBLIC title/board/board.h title/board/board_constants.h title/board/board_values.h
  ABOUT "the arcade board: CPU, bus, inputs, devices, hooks, coprocessor")
zqr_layer(display LADDER "game program" FOLDERS title/display
  PUBLIC title/display/display.h title/display/display_constants.h title/display/display_values.h
  ABOUT "the board's display: display lists and the emulated display renderer")
zqr_layer(frontend LADDER "game program" FOLDERS title/frontend
  PUBLIC title/frontend/frontend.h title/frontend/screen_layer.h title/frontend/scene_toolkit.h
    title/frontend/frontend_values.h title/frontend/online_records.h
    title/frontend/hub/online_flow_screens.h
  ABOUT "the front end: scenes, widgets, text, menus, overlays")
zqr_layer(net LADDER "game program" FOLDERS title/net
  PUBLIC title/net/net.h title/net/net_constants.h title/net/net_status.h title/net/net_values.h
    title/net/net_platform.h
  ABOUT "the network game: LAN, matchmaking, lobby, session, match")
zqr_layer(flow LADDER "game program" FOLDERS title/core/flow
  PUBLIC title/core/flow/flow.h title/core/flow/flow_constants.h title/core/flow/flow_values.h
  ABOUT "the game flow: screens, local and online runs, match records")
zqr_layer(app LADDER "game program" FOLDERS title/core/app
  PUBLIC title/core/app/app.h
  ABOUT "the application core: run loop, frame stages, boot, options, the initialiser table")
# The title's values reader fills every area's values; title_core gathers the core's parts.
zqr_layer(title_values LADDER "game program" FOLDERS title/core/title_values title/core
  PUBLIC title/core/title_values/title_values.h
  ABOUT "the title's values reader, which fills every area's values")
zqr_layer(startup_checks LADDER "game program" FOLDERS title/startup_checks
  PUBLIC title/startup_checks/startup_checks.h title/startup_checks/checks.h
  ABOUT "the checks the program runs on itself at start")
zqr_layer(host LADDER "game program" FOLDERS host PUBLIC ALL
  ABOUT "the game program: entry, launch options, services, the title's modules")

# The launcher, its own ladder.
zqr_layer(launcher LADDER "launcher" FOLDERS launcher PUBLIC ALL
  ABOUT "the launcher: title folder, mods, records, its window")
