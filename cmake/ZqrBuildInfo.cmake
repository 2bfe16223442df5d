# Writes the game program's build information (its version and the commit it was built from)
# into OUT, run at every build:
#   cmake -DSOURCE_DIR=<tree> -DVERSION=<x.y.z> -DOUT=<file.cpp> -P ZqrBuildInfo.cmake
# The file is rewritten only when its text changes, so an unchanged commit builds nothing.
# Outside a git checkout the commit reads "unknown"; a tree with changes not committed adds
# "+changes".
set(commit "unknown")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND head)
    set(commit ${head})
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} diff-index --quiet HEAD --
      RESULT_VARIABLE changed OUTPUT_QUIET ERROR_QUIET)
    if(changed)
      string(APPEND commit "+changes")
    endif()
  endif()
endif()
set(text "// Written by cmake/ZqrBuildInfo.cmake at build time.
#include \"host/build_info.h\"

namespace host {

std::string_view BuildVersion() { return \"${VERSION}\"; }
std::string_view BuildCommit() { return \"${commit}\"; }

}  // namespace host
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUT} "${text}")
endif()
