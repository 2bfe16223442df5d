# Fails when a shipped program holds a symbol of the tests' seams: a ...ForTest or ...ForTesting
# function, a fake, or a fault injector. Run by CTest as
#   cmake -DNM=nm -DPROGRAMS=a,b -P check_program_symbols.cmake
# The program's code has one behaviour; doubles and fault hooks are linked into test programs
# only (testing/<area>/).
set(pattern "(ForTest|ForTesting|Fake|InjectWriteFault|Inject[A-Za-z]*Fault|SetFaultHook|TestSupport)")
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
set(found "")
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS "${program}")
    message(FATAL_ERROR "no program at ${program}")
  endif()
  execute_process(COMMAND ${NM} -C "${program}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} -C ${program} failed (${rc})")
  endif()
  string(REGEX MATCHALL "[^\n]*${pattern}[^\n]*" lines "${symbols}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    get_filename_component(shown "${program}" NAME)
    list(APPEND found "${shown}: ${name}")
  endforeach()
endforeach()
if(found)
  list(REMOVE_DUPLICATES found)
  list(LENGTH found count)
  string(REPLACE ";" "\n  " text "${found}")
  message(FATAL_ERROR "${count} symbols of the tests' seams in the shipped programs:\n  ${text}")
endif()
