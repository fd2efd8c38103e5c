# Cross-compiling for Windows (i686) with mingw-w64, POSIX thread model
# (std::thread and std::mutex work), as Debian ships it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(RGL_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${RGL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RGL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RGL_MINGW_PREFIX}-windres)
find_program(RGL_WIDL NAMES ${RGL_MINGW_PREFIX}-widl widl)

set(CMAKE_FIND_ROOT_PATH /usr/${RGL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -O2, not -O3: at -O3 g++ 12 gives false -Wrestrict warnings inside
# std::u16string, which -Werror turns into errors.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")
