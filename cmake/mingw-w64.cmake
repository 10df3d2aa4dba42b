# Cross-compiling for Windows with Debian's mingw-w64 compilers of the POSIX thread model (the
# ones whose C++ library has std::thread and std::mutex).
# Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVN_WINDOWS_ARCH=i686|x86_64 ...
set(VN_WINDOWS_ARCH "i686" CACHE STRING "Windows target processor: i686 (the shipping target) or x86_64")
set_property(CACHE VN_WINDOWS_ARCH PROPERTY STRINGS i686 x86_64)
if(NOT VN_WINDOWS_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "VN_WINDOWS_ARCH must be i686 or x86_64, not '${VN_WINDOWS_ARCH}'")
endif()
# The compiler checks of try_compile read this file again and need the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VN_WINDOWS_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VN_WINDOWS_ARCH})
set(VN_MINGW_TRIPLE ${VN_WINDOWS_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${VN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VN_MINGW_TRIPLE}-windres)

# Libraries and headers come from the target's own tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
