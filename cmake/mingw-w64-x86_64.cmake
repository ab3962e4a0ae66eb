# Cross-compiling for 64-bit Windows with Debian's MinGW-w64, the posix
# thread model (std::thread and std::mutex need it; the win32 model has
# neither in GCC 12). Used for Qt and for the project alike
# (tools/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELLIN_WINDOWS_QT)

set(quellin_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quellin_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quellin_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${quellin_mingw}-windres)
set(CMAKE_AR ${quellin_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${quellin_mingw}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${quellin_mingw}-strip CACHE FILEPATH "")

# Libraries, headers and packages only from the Windows side: MinGW's own
# and the Qt for Windows (QUELLIN_WINDOWS_QT, when given); programs (moc,
# rcc, uic: the host's Qt, through QT_HOST_PATH) only from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${quellin_mingw} ${QUELLIN_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
