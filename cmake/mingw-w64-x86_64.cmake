# SPDX-License-Identifier: GPL-3.0-or-later
# 64-bit Windows from Debian: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The compiler is named with its thread model: the plain x86_64-w64-mingw32-g++ follows
# update-alternatives and may be the win32 model, which has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks at the target's libraries, never the build machine's.
set(PKG_CONFIG_EXECUTABLE x86_64-w64-mingw32-pkg-config CACHE FILEPATH "pkg-config for the Windows target")

# The programs need no DLL beside them: the C++ runtime, libgcc and winpthread go in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")

# A program that takes arguments does so through wmain, never through the ANSI code page:
# its target adds -municode (target_link_options), as bench/core_bench does. GoogleTest's
# main stays main(). A window target is add_executable(... WIN32 ...).

# The wide API only, of Windows 10: the core needs Windows 8 (FileDispositionInfo and
# FileRenameInfo through a handle), the window per-monitor DPI awareness version 2.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

# Every test case is a program of its own, run by wine with its prefix inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR})
