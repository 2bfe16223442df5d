# Shared build rules: compile flags, one library per module, tests labelled by folder,
# benchmarks and fuzz targets.

find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

set(ZQR_ROOT ${CMAKE_SOURCE_DIR})

add_library(zqr_flags INTERFACE)
target_compile_options(zqr_flags INTERFACE -Wall -Wextra -ffp-contract=off -fno-fast-math)
# g++ 12 reports overlapping copies inside std::string at -O2 that cannot happen (a known
# false positive of that compiler's -Wrestrict).
target_compile_options(zqr_flags INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
# Sized deallocation, as g++ does by default (the program's allocation routing passes sizes on).
target_compile_options(zqr_flags INTERFACE $<$<CXX_COMPILER_ID:Clang>:-fsized-deallocation>)
if(ZQR_WERROR)
  target_compile_options(zqr_flags INTERFACE -Werror)
endif()
if(ZQR_TSAN)
  target_compile_options(zqr_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zqr_flags INTERFACE -fsanitize=thread)
endif()
if(ZQR_SANITIZE)
  target_compile_options(zqr_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zqr_flags INTERFACE -fsanitize=address,undefined)
endif()
if(ZQR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZQR_FUZZ needs clang")
  endif()
  target_compile_options(zqr_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(zqr_flags INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(zqr_flags INTERFACE ${ZQR_ROOT})

# Compile options that must come after the shared flags (a warning the shared -Wextra turns
# on and a target turns off): target options come before those of linked libraries, source
# options after them.
function(zqr_late_compile_options target)
  get_target_property(_srcs ${target} SOURCES)
  set_property(SOURCE ${_srcs} APPEND PROPERTY COMPILE_OPTIONS ${ARGN})
endfunction()

# Whether a folder (relative to the root) takes part in this build (see ZQR_ONLY).
function(zqr_dir_wanted rel out)
  if(ZQR_ONLY STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(only IN LISTS ZQR_ONLY)
    string(FIND "${only}/" "${rel}/" a)
    string(FIND "${rel}/" "${only}/" b)
    if(a EQUAL 0 OR b EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

macro(zqr_add_dir rel)
  zqr_dir_wanted(${rel} _zqr_wanted)
  if(_zqr_wanted)
    add_subdirectory(${ZQR_ROOT}/${rel} ${CMAKE_BINARY_DIR}/${rel})
  endif()
endmacro()

# Adds every immediate subfolder of `rel` that has a CMakeLists.txt, in name order.
function(zqr_add_subdirs rel)
  file(GLOB children RELATIVE ${ZQR_ROOT}/${rel} ${ZQR_ROOT}/${rel}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${ZQR_ROOT}/${rel}/${child}/CMakeLists.txt)
      zqr_add_dir(${rel}/${child})
    endif()
  endforeach()
endfunction()

# The module label of the calling folder, e.g. "title/files".
function(zqr_current_label out)
  file(RELATIVE_PATH rel ${ZQR_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# zqr_module(NAME target SOURCES ... [DEPS ...] [PUBLIC_DEPS ...] [TEST_ONLY])
# A library made under title/ is a title module: the game program must link it (checked by
# zqr_check_title_modules_linked), unless it is marked TEST_ONLY (a variant built for tests).
function(zqr_module)
  cmake_parse_arguments(M "TEST_ONLY" "NAME" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${M_NAME} STATIC ${M_SOURCES})
  target_link_libraries(${M_NAME} PUBLIC zqr_flags ${M_PUBLIC_DEPS} PRIVATE ${M_DEPS})
  file(RELATIVE_PATH rel ${ZQR_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel MATCHES "^title/" AND NOT M_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY ZQR_TITLE_MODULES ${M_NAME})
  endif()
endfunction()

# zqr_title_area(NAME title_<area> PARTS target...)
# The area as the rest of the title and the game program link it: an interface target over
# the area's modules that are built. A part that is not in this build (see ZQR_ONLY) is left
# out.
function(zqr_title_area)
  cmake_parse_arguments(A "" "NAME" "PARTS" ${ARGN})
  add_library(${A_NAME} INTERFACE)
  foreach(part IN LISTS A_PARTS)
    target_link_libraries(${A_NAME} INTERFACE $<TARGET_NAME_IF_EXISTS:${part}>)
  endforeach()
endfunction()

# A CTest test (labelled symbols) that fails when the shipped programs' code holds an entry
# point only tests use (cmake/check_program_symbols.py): a function or variable that a library
# of the programs' link closure defines, that none of the programs' objects refers to, and
# that a test, benchmark, fuzz target, tool or testing/ library does; the ones that stay, each
# for its reason, are listed in cmake/test_reached_symbols.txt. The objects are listed when the
# build is generated, once every target of the tree is declared. It is left out of the
# sanitizer runs, whose programs are the same code.
function(zqr_check_program_symbols)
  find_program(ZQR_NM nm)
  find_program(ZQR_READELF readelf)
  find_program(ZQR_CXXFILT c++filt)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT ZQR_NM OR NOT ZQR_READELF OR NOT ZQR_CXXFILT OR NOT Python3_Interpreter_FOUND)
    message(WARNING "nm, readelf, c++filt or python3 not found: the shipped programs' symbols are not checked")
    return()
  endif()
  # A deferred call's arguments are read when it runs: the programs' names go in as text.
  string(JOIN " " programs ${ARGN})
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${ZQR_ROOT}\" CALL zqr_list_program_objects ${programs})")
  add_test(NAME zqr.program_symbols
    COMMAND Python3::Interpreter ${ZQR_ROOT}/cmake/check_program_symbols.py
      --objects ${CMAKE_BINARY_DIR}/program_objects.txt --kept ${ZQR_ROOT}/cmake/test_reached_symbols.txt
      --nm ${ZQR_NM} --readelf ${ZQR_READELF} --cxxfilt ${ZQR_CXXFILT} --root ${CMAKE_BINARY_DIR})
  set_tests_properties(zqr.program_symbols PROPERTIES LABELS "symbols;nosanitize" TIMEOUT 300)
endfunction()

# The targets declared in `dir` and the folders below it.
function(zqr_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zqr_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Writes program_objects.txt for zqr.program_symbols: "P <object>" for the objects of the
# programs and of the tree's libraries in their link closure (testing/ left out), "O <object>"
# for those of every other target of the tree.
function(zqr_list_program_objects)
  set(programs "")
  foreach(p IN LISTS ARGN)
    if(TARGET ${p})
      list(APPEND programs ${p})
    endif()
  endforeach()
  zqr_link_closure("${programs}" closure)
  zqr_targets_below(${ZQR_ROOT} all)
  set(content "")
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${ZQR_ROOT} ${dir})
    if(t IN_LIST closure AND NOT rel MATCHES "^testing(/|$)")
      set(kind P)
    else()
      set(kind O)
    endif()
    string(APPEND content "$<$<BOOL:$<TARGET_OBJECTS:${t}>>:${kind} $<JOIN:$<TARGET_OBJECTS:${t}>,\n${kind} >\n>")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/program_objects.txt CONTENT "${content}")
endfunction()

# Fails the configuration when a production source under rex/, platform/, title/, host/ or
# launcher/ includes a header of testing/ or a *_test_support.h, naming each file and the header
# it includes: test programs (*_test.cpp) and fuzz targets (*_fuzz.cpp) are the only files there
# that may. A header there is production code whatever its name says; what only tests use lives
# in testing/.
function(zqr_check_production_sources)
  set(bad "")
  foreach(area rex platform title host launcher)
    file(GLOB_RECURSE files ${ZQR_ROOT}/${area}/*.cpp ${ZQR_ROOT}/${area}/*.h ${ZQR_ROOT}/${area}/*.cc
      ${ZQR_ROOT}/${area}/*.inc)
    foreach(f IN LISTS files)
      if(f MATCHES "/node_modules/" OR f MATCHES "(_test|_fuzz)\\.(cpp|cc)$")
        continue()
      endif()
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](testing/|[^\">]*_test_support\\.h)")
      if(lines)
        file(RELATIVE_PATH rel ${ZQR_ROOT} ${f})
      endif()
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" inc "${line}")
        list(APPEND bad "${rel} includes ${inc}")
      endforeach()
    endforeach()
  endforeach()
  if(bad)
    list(JOIN bad "\n  " report)
    message(FATAL_ERROR "production sources include a header of the tests' seams:\n  ${report}\n"
      "Doubles and test-support headers belong to testing/<area>/ and are included by tests only.")
  endif()
endfunction()

# Fails the configuration when a title module is not in the link closure of `program`.
function(zqr_check_title_modules_linked program)
  zqr_link_closure(${program} seen)
  get_property(modules GLOBAL PROPERTY ZQR_TITLE_MODULES)
  set(missing "")
  foreach(m IN LISTS modules)
    if(NOT m IN_LIST seen)
      list(APPEND missing ${m})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "title modules built but not linked into ${program}: ${missing}. "
      "Add each to its area's zqr_title_area() in title/<area>/CMakeLists.txt.")
  endif()
endfunction()

# The test programs, benchmarks and fuzz targets of the game program's code run on the kernel
# fake (testing/kernel): its exports pass every call on to the kernel until a test installs
# ScopedKernelFake; likewise the guest tick counter reads the host clock until a test installs a
# clock source (testing/clock), and the file layer takes the title's heaps until a test installs
# a heap of its own (testing/files/file_heap.h). They keep the record of reported scene faults
# that a test can forget (testing/frontend/scene_faults.h), and they may use the scripted file
# API (testing/files). The launcher's programs use none of them.
function(zqr_link_test_doubles target)
  file(RELATIVE_PATH rel ${ZQR_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT rel MATCHES "^(testing/)?launcher(/|$)")
    target_link_libraries(${target} PRIVATE $<TARGET_NAME_IF_EXISTS:testing_kernel_fake>
      $<TARGET_NAME_IF_EXISTS:testing_clock> $<TARGET_NAME_IF_EXISTS:testing_frontend_scene_faults>
      $<TARGET_NAME_IF_EXISTS:testing_files> $<TARGET_NAME_IF_EXISTS:testing_files_heap>)
  endif()
endfunction()

# Every test program labelled threads, so that the thread sanitizer's run builds them all and
# only them.
if(NOT TARGET zqr_threads_tests)
  add_custom_target(zqr_threads_tests)
endif()

# zqr_test(NAME target SOURCES ... [DEPS ...] [LABEL label] [LABELS extra...] [TIMEOUT s] [NO_MAIN] [SERIAL]
#          [NO_TEST_DOUBLES])
# Registers the GoogleTest cases with CTest, labelled with the module's folder (and any extra
# labels, such as nosanitize for tests kept out of the sanitizer run). TIMEOUT bounds each case.
# NO_TEST_DOUBLES links the program's own files where the test doubles would stand in (the
# runtime's own guest clock, for a test of that clock).
function(zqr_test)
  cmake_parse_arguments(T "NO_MAIN;SERIAL;NO_TEST_DOUBLES" "NAME;LABEL;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT T_LABEL)
    zqr_current_label(T_LABEL)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${T_NAME} PRIVATE zqr_flags ${T_DEPS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE zqr_flags ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  if(NOT T_NO_TEST_DOUBLES)
    zqr_link_test_doubles(${T_NAME})
  endif()
  set(properties LABELS "${T_LABEL}")
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_SERIAL)
    # Timing-bound runs of several processes: run alone, not beside the rest of the suite.
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  # A parameterised case is named for its case ("Links/NetnsPeers.Send/Plain"), without the
  # parameter's printed bytes CMake would otherwise append.
  gtest_discover_tests(${T_NAME}
    NO_PRETTY_VALUES
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  if("threads" IN_LIST T_LABELS)
    add_dependencies(zqr_threads_tests ${T_NAME})
  endif()
  if(T_LABELS)
    # A list does not survive the discovery script's properties: extra labels are set on the
    # discovered tests by a script that runs after it.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${script}
      "foreach(t IN LISTS ${T_NAME}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABEL};${T_LABELS}\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# zqr_test_without_library_fma(NAME test TARGET program FILTER cases)
# Runs the cases of a test program that FILTER names (a GoogleTest filter) once more with the C
# library's FMA path turned off, as on a processor without FMA3: fmaf then takes its software
# path, while the program's FMA3 build still runs where the processor has it, so the cases that
# compare the two builds compare them as two such processors would.
function(zqr_test_without_library_fma)
  cmake_parse_arguments(W "" "NAME;TARGET;FILTER" "" ${ARGN})
  zqr_current_label(label)
  add_test(NAME ${W_NAME} COMMAND ${W_TARGET} --gtest_filter=${W_FILTER})
  set_tests_properties(${W_NAME} PROPERTIES LABELS "${label}"
    ENVIRONMENT "GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA")
endfunction()

# zqr_bench(NAME target SOURCES ... [DEPS ...])
function(zqr_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND OR ZQR_FUZZ)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE zqr_flags ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
  zqr_link_test_doubles(${B_NAME})
  # Every benchmark also runs once briefly as a test, so that none stops building or running
  # unnoticed; its figures are read from full runs, never from this one.
  add_test(NAME ${B_NAME}.smoke COMMAND ${B_NAME} --benchmark_min_time=0.001)
  set_tests_properties(${B_NAME}.smoke PROPERTIES LABELS "bench" TIMEOUT 300)
endfunction()

# zqr_fuzz(NAME target SOURCES ... [DEPS ...] [CORPUS folder ...] [MAX_LEN n] [LEAKS_AT_EXIT] [QUIET_STDERR])
# Built only with ZQR_FUZZ; each target is a CTest test labelled "fuzz" that runs for
# ZQR_FUZZ_SECONDS (default 60), reading its seeds first (below).
set(ZQR_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs in CTest")
if(ZQR_FUZZ)
  add_custom_target(zqr_fuzz_all)
endif()
# MAX_LEN sets libFuzzer's -max_len for formats whose valid inputs are longer than its default
# of 4096 bytes. The checked-in seeds of a target, testing/fuzz_seeds/<NAME>/ (written by
# tools/fuzz_seeds from the tree's builders), are read as a second corpus so that every run
# starts from well-formed inputs; new finds go to the build folder's corpus only. CORPUS names
# further folders of seeds that the build itself makes (the compiled shader containers).
# LEAKS_AT_EXIT is for a target that keeps a layer across inputs whose tables grow with what
# it was given (open handles, committed ranges): libFuzzer would scan the whole heap for leaks
# after every such input, at a hundred times the input's own cost, so leaks are looked for
# once, when the run ends (LeakSanitizer still reports what no input gave back).
# QUIET_STDERR is for code that reports to standard error itself, without the log (the
# launcher's): the run's standard error goes to /dev/null, libFuzzer's and the sanitizers'
# reports to a copy of it.
# zqr_fuzz_untraced_libraries(target ...): in the fuzz build, the code of the JSON and standard
# libraries in these targets' sources is left out of the coverage tracing
# (testing/fuzz/library_coverage_ignore.txt): for a reader of large JSON texts, or a test double
# built on the standard containers, whose inputs would otherwise spend most of their time in a
# comparison callback for every character or tree step. The list is copied under a name of its
# digest: ccache does not read it, and a changed list must rebuild.
function(zqr_fuzz_untraced_libraries)
  if(NOT ZQR_FUZZ)
    return()
  endif()
  set(list ${ZQR_ROOT}/testing/fuzz/library_coverage_ignore.txt)
  file(SHA256 ${list} digest)
  string(SUBSTRING ${digest} 0 16 digest)
  set(copy ${CMAKE_BINARY_DIR}/library_coverage_ignore_${digest}.txt)
  configure_file(${list} ${copy} COPYONLY)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fsanitize-coverage-ignorelist=${copy})
  endforeach()
endfunction()

function(zqr_fuzz)
  cmake_parse_arguments(F "LEAKS_AT_EXIT;QUIET_STDERR" "NAME;MAX_LEN" "SOURCES;DEPS;CORPUS" ${ARGN})
  if(NOT ZQR_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE zqr_flags ${F_DEPS})
  # The game program's targets log through rex: it is silenced before the first input. The
  # launcher's do not use it.
  if(NOT F_NAME MATCHES "^zqr_launcher_")
    zqr_link_test_doubles(${F_NAME})
    target_sources(${F_NAME} PRIVATE ${ZQR_ROOT}/testing/fuzz/quiet_log.cpp)
    target_link_libraries(${F_NAME} PRIVATE rex)
  endif()
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(zqr_fuzz_all ${F_NAME})
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
  file(MAKE_DIRECTORY ${corpus})
  set(extra)
  if(F_MAX_LEN)
    list(APPEND extra -max_len=${F_MAX_LEN})
  endif()
  if(F_LEAKS_AT_EXIT)
    list(APPEND extra -detect_leaks=0)
  endif()
  if(F_QUIET_STDERR)
    list(APPEND extra -close_fd_mask=2)
  endif()
  set(seeds ${ZQR_ROOT}/testing/fuzz_seeds/${F_NAME})
  if(NOT IS_DIRECTORY ${seeds})
    set(seeds)
  endif()
  add_test(NAME fuzz.${F_NAME}
    COMMAND ${F_NAME} -max_total_time=${ZQR_FUZZ_SECONDS} -rss_limit_mb=2048 -print_final_stats=1 ${extra}
            ${corpus} ${seeds} ${F_CORPUS})
  set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS "fuzz" TIMEOUT 900)
endfunction()
