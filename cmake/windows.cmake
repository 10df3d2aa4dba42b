# The Windows configuration (see cmake/mingw-w64.cmake): every library whose dependencies exist
# for Windows here, with the same target names as the Linux build. The web view shell and the SIP
# engine have no Windows build here, so neither the application nor the libraries that need them
# are built. The backend tests run under Wine when CMAKE_CROSSCOMPILING_EMULATOR names it.

# Windows 8 is the oldest system the program runs on (GetSystemTimePreciseAsFileTime).
add_compile_definitions(_WIN32_WINNT=0x0602 WINVER=0x0602 WIN32_LEAN_AND_MEAN NOMINMAX)
# Statically linked: the executables need none of the compiler's DLLs.
add_link_options(-static)

# The JSON library is header-only: its folder is taken from the host without the host's whole
# include folder, whose system headers would shadow the target's.
find_path(VN_HOST_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/host-headers)
file(CREATE_LINK ${VN_HOST_NLOHMANN_DIR}/nlohmann ${PROJECT_BINARY_DIR}/host-headers/nlohmann SYMBOLIC)
add_library(vn_json INTERFACE)
target_include_directories(vn_json SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/host-headers)

set(src ${PROJECT_SOURCE_DIR}/src)

add_library(vn_base STATIC ${src}/base/utf.cpp)
target_include_directories(vn_base PUBLIC ${src})
target_link_libraries(vn_base PUBLIC vn_json)

file(GLOB VN_WIN32_PLATFORM_SOURCES CONFIGURE_DEPENDS ${src}/platform/*.cpp ${src}/platform/win32/*.cpp)
add_library(vn_platform STATIC ${VN_WIN32_PLATFORM_SOURCES})
target_link_libraries(vn_platform PUBLIC vn_base advapi32 shell32 ole32 iphlpapi ws2_32)

# The credential store and the hand-off reply reader; the hand-off request and the page commands
# need the HTTP client and the task runtime, which have no Windows build here.
add_library(vn_provision STATIC ${src}/provision/credentials.cpp ${src}/provision/handoff_reply.cpp)
target_link_libraries(vn_provision PUBLIC vn_platform vn_base)

# The contacts scan's command itself needs OpenSSL's base64, which has no Windows build here.
add_library(vn_app STATIC ${src}/app/arg_decode.cpp ${src}/app/contacts_scan_lines.cpp)
target_link_libraries(vn_app PUBLIC vn_platform vn_base)

# The self-update's version comparison is plain C++.
add_library(vn_update STATIC ${src}/update/version.cpp)
target_link_libraries(vn_update PUBLIC vn_base)

# GoogleTest from its Debian source package, built for the target.
find_path(VN_GOOGLETEST_SOURCE_DIR CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${VN_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The x86_64 tests run under Wine (wine64), in the prefix that the tests' fixture makes.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/tests/integration/win32/wine.sh run ${PROJECT_BINARY_DIR}/wine-prefix)
endif()

include(GoogleTest)
enable_testing()
add_subdirectory(tests/integration/win32)
