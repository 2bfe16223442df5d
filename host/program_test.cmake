# Runs the game program without a title folder: it must end with exit code 1 and say why.
execute_process(COMMAND ${PROGRAM} --zqr.skip_intro_logos --gpu.vsync=false
  RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 60)
if(NOT code EQUAL 1)
  message(FATAL_ERROR "exit code ${code}, expected 1; stderr: ${err}")
endif()
if(NOT err MATCHES "title.game_root")
  message(FATAL_ERROR "no clear message on standard error: ${err}")
endif()
execute_process(COMMAND nm -D ${PROGRAM} OUTPUT_VARIABLE syms)
if(NOT syms MATCHES "NvOptimusEnablement" OR NOT syms MATCHES "AmdPowerXpressRequestHighPerformance")
  message(FATAL_ERROR "the driver words are not exported")
endif()
# --help and --version answer and end: no line of a run that does not happen (the keyboard
# mapping), and --help says that a pad script leaves the keyboard off.
foreach(answer help version)
  execute_process(COMMAND ${PROGRAM} --${answer}
    RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 60)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "--${answer}: exit code ${code}, expected 0; stderr: ${err}")
  endif()
  if("${out}${err}" MATCHES "keyboard-to-XInput")
    message(FATAL_ERROR "--${answer} names the keyboard mapping: ${out}${err}")
  endif()
  if(answer STREQUAL "help" AND NOT out MATCHES "--hid.script [^\n]*\n[^\n]*keyboard")
    message(FATAL_ERROR "--help does not say that a pad script turns the keyboard off: ${out}")
  endif()
endforeach()
