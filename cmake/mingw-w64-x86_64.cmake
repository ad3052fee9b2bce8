# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model:
# the win32 one has no std::mutex). Used for the program and for the Qt and
# QScintilla that scripts/toolchain-windows builds for it.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPLUMEROL_PREFIXES_WINDOWS="<Qt prefix>;<QScintilla prefix>"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIXE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIXE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIXE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIXE}-windres)
set(CMAKE_AR /usr/bin/${MINGW_PREFIXE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${MINGW_PREFIXE}-ranlib CACHE FILEPATH "")

# Libraries, headers and packages come only from the Windows side: MinGW's own
# and the prefixes of the libraries built for Windows; programs from the host.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLUMEROL_PREFIXES_WINDOWS)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIXE} ${PLUMEROL_PREFIXES_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no libstdc++, libgcc or winpthread DLL to ship
# or to find at run time (under Wine too).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
