# The version's spellings (cmake/version.cmake), for a table of versions:
# MAJOR MINOR REVISION | the release's | Versione's | numeric | short.
#   cmake -DVERSION_CMAKE=cmake/version.cmake -P tests/version/spellings.cmake
set(cases
  "1 0 35|1.00.0035|01.00.0035|1.0.0.35|1.0.35"
  "12 3 4|12.03.0004|12.03.0004|12.3.0.4|12.3.4"
  "123 45 67890|123.45.67890|123.45.67890|123.45.0.67890|123.45.67890"  # longer numbers are not cut
  "0 0 0|0.00.0000|00.00.0000|0.0.0.0|0.0.0")
set(failures 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 numbers)
  string(REPLACE " " ";" numbers "${numbers}")
  list(GET numbers 0 major)
  list(GET numbers 1 minor)
  list(GET numbers 2 revision)
  list(GET fields 1 text)
  list(GET fields 2 versione)
  list(GET fields 3 numeric)
  list(GET fields 4 short)
  execute_process(COMMAND ${CMAKE_COMMAND} -DRGL_VERSION_MAJOR=${major} -DRGL_VERSION_MINOR=${minor}
                          -DRGL_VERSION_REVISION=${revision} -P ${VERSION_CMAKE}
                  OUTPUT_VARIABLE got RESULT_VARIABLE rc)
  set(expected "RGL_VERSION_TEXT=${text}\nRGL_VERSIONE_TEXT=${versione}\nRGL_VERSION_NUMERIC=${numeric}\nRGL_VERSION_SHORT=${short}\n")
  if(NOT rc EQUAL 0 OR NOT got STREQUAL expected)
    message(SEND_ERROR "${major} ${minor} ${revision}: got (exit ${rc})\n${got}expected\n${expected}")
  endif()
endforeach()

# Without numbers: identity.h's, as the build spells them.
execute_process(COMMAND ${CMAKE_COMMAND} -P ${VERSION_CMAKE} OUTPUT_VARIABLE got RESULT_VARIABLE rc)
if(DEFINED BUILD_SPELLINGS)
  file(READ ${BUILD_SPELLINGS} built)
  if(NOT rc EQUAL 0 OR NOT got STREQUAL built)
    message(SEND_ERROR "identity.h's version: cmake -P gives (exit ${rc})\n${got}the build wrote\n${built}")
  endif()
endif()
