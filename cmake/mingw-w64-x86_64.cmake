# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers. The posix thread model
# is the one whose libstdc++ has std::thread, std::mutex and std::jthread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(K6_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${K6_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${K6_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${K6_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${K6_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${K6_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the target's root and the prefixes given on the command line
# (Qt for Windows, GoogleTest for Windows); programs such as moc come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${K6_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)


# pkg-config would otherwise answer with the build machine's libraries (libpq among them), and
# the link would fail; only the target's own .pc files count.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${K6_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
