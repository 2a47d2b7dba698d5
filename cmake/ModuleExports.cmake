# Run at build time (cmake -P): of the symbols the module MODULE leaves
# undefined, those the core library CORE defines. Writes EXPORTS, a linker
# dynamic list that makes the program export them, and NEEDS, linker options
# that make the program link them in although it does not call them itself.
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
  OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm of ${MODULE} failed")
endif()
execute_process(COMMAND ${NM} --defined-only --extern-only --format=posix ${CORE}
  OUTPUT_VARIABLE defined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm of ${CORE} failed")
endif()

string(REGEX MATCHALL "[^\n]+" undefinedLines "${undefined}")
string(REGEX MATCHALL "[^\n]+" definedLines "${defined}")
set(coreSymbols "")
foreach(line IN LISTS definedLines)
  if(line MATCHES "^([^ ]+) [A-Za-z] ")
    list(APPEND coreSymbols "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES coreSymbols)

set(exports "{\n")
set(needs "")
foreach(line IN LISTS undefinedLines)
  if(line MATCHES "^([^ @]+) [Uw]")
    set(name "${CMAKE_MATCH_1}")
    list(FIND coreSymbols "${name}" found)
    if(NOT found EQUAL -1)
      string(APPEND exports "  ${name};\n")
      string(APPEND needs "-Wl,-u,${name}\n")
    endif()
  endif()
endforeach()
string(APPEND exports "};\n")
file(WRITE ${EXPORTS} "${exports}")
file(WRITE ${NEEDS} "${needs}")
