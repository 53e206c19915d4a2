# Building for 64-bit Windows with Debian's MinGW-w64 (GCC, POSIX threads), and running what it
# builds under Wine. VELNOR_WINDOWS_DEPS names the prefix holding libraries built for Windows
# (scripts/windows.sh builds libidn2 and libunistring there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELNOR_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELNOR_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELNOR_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELNOR_MINGW}-windres)

# Test compilations read this file again without the cache; the environment carries the prefix.
if(VELNOR_WINDOWS_DEPS)
  set(ENV{VELNOR_WINDOWS_DEPS} "${VELNOR_WINDOWS_DEPS}")
else()
  set(VELNOR_WINDOWS_DEPS "$ENV{VELNOR_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VELNOR_MINGW} ${VELNOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must see only the Windows libraries, never the Linux .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${VELNOR_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Boost (Asio, Beast) and nlohmann-json are header-only: Debian's own headers serve Windows too,
# through the small package files beside this one (never /usr/include as a whole, which would
# put Linux's C library before MinGW's).
set(Boost_DIR ${CMAKE_CURRENT_LIST_DIR}/windows CACHE PATH "")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/windows CACHE PATH "")

# One static program: no MinGW DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
