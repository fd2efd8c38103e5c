# The rule's version, read from the macros of src/core/identity.h (its one
# place) and spelt here, once, in each form the build, the release and the
# tests use:
#   RGL_VERSION_TEXT      1.00.0035   the release's archives, the version
#                                     resources' texts, the trace's "rule"
#   RGL_VERSIONE_TEXT     01.00.0035  Versione, regola-host --version
#   RGL_VERSION_NUMERIC   1.0.0.35    the numeric file version, the manifest
#   RGL_VERSION_SHORT     1.0.35      CMake's project version, Windows
#                                     Installer's ProductVersion
# Minor and revision have at least two and four digits, Versione's major at
# least two, zero-padded on the left; longer numbers are not cut.
#
# The build include()s it (before project()); the build folder then holds
# the spellings as src/generated/rgl_version_text.h (C++, resources) and
# src/generated/rgl_version.sh (scripts: . "$build/src/generated/rgl_version.sh").
# Scripts without a build: eval "$(cmake -P cmake/version.cmake)". With
# -DRGL_VERSION_MAJOR=.. -DRGL_VERSION_MINOR=.. -DRGL_VERSION_REVISION=..
# it spells those numbers instead (its tests).

function(rgl_pad out value width)
  string(LENGTH "${value}" len)
  while(len LESS width)
    string(PREPEND value "0")
    math(EXPR len "${len} + 1")
  endwhile()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED RGL_VERSION_MAJOR OR NOT DEFINED RGL_VERSION_MINOR OR NOT DEFINED RGL_VERSION_REVISION)
  get_filename_component(rgl_identity_h "${CMAKE_CURRENT_LIST_DIR}/../src/core/identity.h" ABSOLUTE)
  file(STRINGS "${rgl_identity_h}" rgl_version_lines REGEX "^#define RGL_VERSION_(MAJOR|MINOR|REVISION) ")
  foreach(line IN LISTS rgl_version_lines)
    if(line MATCHES "^#define RGL_VERSION_([A-Z]+) +([0-9]+)")
      set(RGL_VERSION_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(NOT DEFINED RGL_VERSION_MAJOR OR NOT DEFINED RGL_VERSION_MINOR OR NOT DEFINED RGL_VERSION_REVISION)
    message(FATAL_ERROR "RGL_VERSION_MAJOR, _MINOR and _REVISION not found in ${rgl_identity_h}")
  endif()
endif()

rgl_pad(rgl_major2 "${RGL_VERSION_MAJOR}" 2)
rgl_pad(rgl_minor2 "${RGL_VERSION_MINOR}" 2)
rgl_pad(rgl_revision4 "${RGL_VERSION_REVISION}" 4)
set(RGL_VERSION_TEXT "${RGL_VERSION_MAJOR}.${rgl_minor2}.${rgl_revision4}")
set(RGL_VERSIONE_TEXT "${rgl_major2}.${rgl_minor2}.${rgl_revision4}")
set(RGL_VERSION_NUMERIC "${RGL_VERSION_MAJOR}.${RGL_VERSION_MINOR}.0.${RGL_VERSION_REVISION}")
set(RGL_VERSION_SHORT "${RGL_VERSION_MAJOR}.${RGL_VERSION_MINOR}.${RGL_VERSION_REVISION}")

set(RGL_VERSION_SHELL
  "RGL_VERSION_TEXT=${RGL_VERSION_TEXT}\nRGL_VERSIONE_TEXT=${RGL_VERSIONE_TEXT}\nRGL_VERSION_NUMERIC=${RGL_VERSION_NUMERIC}\nRGL_VERSION_SHORT=${RGL_VERSION_SHORT}\n")

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${RGL_VERSION_SHELL}")
else()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${rgl_identity_h}" "${CMAKE_CURRENT_LIST_FILE}")
  # Written where the build's targets read them (src/CMakeLists.txt adds
  # the folder to the include path).
  function(rgl_write_version_files dir)
    file(CONFIGURE OUTPUT "${dir}/rgl_version_text.h"
         CONTENT "#define RGL_VERSION_TEXT \"@RGL_VERSION_TEXT@\"\n#define RGL_VERSIONE_TEXT \"@RGL_VERSIONE_TEXT@\"\n#define RGL_VERSION_NUMERIC \"@RGL_VERSION_NUMERIC@\"\n" @ONLY)
    file(CONFIGURE OUTPUT "${dir}/rgl_version.sh" CONTENT "${RGL_VERSION_SHELL}" @ONLY)
  endfunction()
endif()
