# oscpack and GoogleTest, found the same way on both platforms: the installed
# package where the target has one (Debian's, on Linux), otherwise built here
# from the source scripts/setup-windows.sh fetches (for Windows: oscpack's
# Debian source package, and the GoogleTest source Debian's googletest
# package ships). Included by the top CMakeLists.txt before it turns on the
# warnings, which are for our own code.

set(QUORVEL_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH
    "Sources fetched by scripts/setup-windows.sh, where no package serves")

# --- oscpack -------------------------------------------------------------------
# The program uses only its OSC reader (it has its own UDP receiver and sends
# no OSC); the tests and tools also build packets with its writer and send
# them with its UDP socket. One static library serves all of them, and a
# program links only what it uses of it.
#
# The package ships no CMake or pkg-config file: headers under
# include/oscpack, the library as -loscpack.
find_path(OSCPACK_INCLUDE_DIR osc/OscReceivedElements.h PATH_SUFFIXES oscpack)
find_library(OSCPACK_LIBRARY oscpack)
# OscTypes.h takes `long` for osc::int32 on every processor but x86-64: on
# arm64 (where long has 64 bits) the package's writer stops at its own
# assertion that osc::int32 has 4 bytes, and on armhf it is a 32-bit long,
# which the decoder's readers (taking std::int32_t) do not accept. Where it
# is not std::int32_t the source is built instead, with that fixed
# (scripts/setup-arm64.sh).
if(OSCPACK_INCLUDE_DIR AND OSCPACK_LIBRARY)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_INCLUDES ${OSCPACK_INCLUDE_DIR})
  check_cxx_source_compiles("#include <cstdint>
#include <type_traits>
#include <osc/OscTypes.h>
static_assert(std::is_same<osc::int32, std::int32_t>::value, \"osc::int32\");
int main() { return 0; }" QUORVEL_OSCPACK_INT32_IS_INT32_T)
  unset(CMAKE_REQUIRED_INCLUDES)
  if(NOT QUORVEL_OSCPACK_INT32_IS_INT32_T)
    message(STATUS "oscpack: the package's osc::int32 is not std::int32_t here: not used")
    set(OSCPACK_LIBRARY "")
  endif()
endif()
if(OSCPACK_INCLUDE_DIR AND OSCPACK_LIBRARY)
  add_library(oscpack INTERFACE)
  target_include_directories(oscpack SYSTEM INTERFACE ${OSCPACK_INCLUDE_DIR})
  target_link_libraries(oscpack INTERFACE ${OSCPACK_LIBRARY})
else()
  set(OSCPACK_SOURCE "${QUORVEL_DEPS}/oscpack")
  if(NOT EXISTS "${OSCPACK_SOURCE}/osc/OscReceivedElements.cpp")
    message(FATAL_ERROR "No oscpack package, and its source is missing in ${OSCPACK_SOURCE}: "
                        "run scripts/setup-windows.sh (scripts/setup-arm64.sh for arm64, "
                        "scripts/setup.sh on Linux)")
  endif()
  # Its UDP socket comes in a POSIX and a Win32 form.
  set(oscpack_ip posix)
  if(WIN32)
    set(oscpack_ip win32)
  endif()
  add_library(oscpack STATIC
    ${OSCPACK_SOURCE}/osc/OscTypes.cpp
    ${OSCPACK_SOURCE}/osc/OscReceivedElements.cpp
    ${OSCPACK_SOURCE}/osc/OscOutboundPacketStream.cpp
    ${OSCPACK_SOURCE}/ip/IpEndpointName.cpp
    ${OSCPACK_SOURCE}/ip/${oscpack_ip}/NetworkingUtils.cpp
    ${OSCPACK_SOURCE}/ip/${oscpack_ip}/UdpSocket.cpp
  )
  target_include_directories(oscpack SYSTEM PUBLIC ${OSCPACK_SOURCE})
  # As Debian builds it; the header's own guess works too, but says so only
  # for some spellings of the Windows macros.
  target_compile_definitions(oscpack PUBLIC OSC_HOST_LITTLE_ENDIAN)
  target_compile_options(oscpack PRIVATE -w)
  message(STATUS "oscpack: no package for this target, built from ${OSCPACK_SOURCE}")
  if(WIN32)
    target_link_libraries(oscpack PUBLIC ws2_32 winmm)
  endif()
endif()

# --- GoogleTest ------------------------------------------------------------------
if(QUORVEL_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    set(QUORVEL_GTEST_SOURCE "/usr/src/googletest" CACHE PATH
        "GoogleTest's source, where no package serves (Debian googletest)")
    if(NOT EXISTS "${QUORVEL_GTEST_SOURCE}/CMakeLists.txt")
      message(FATAL_ERROR "No GoogleTest package, and no source in ${QUORVEL_GTEST_SOURCE}: "
                          "run scripts/setup-windows.sh")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${QUORVEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    message(STATUS "GoogleTest: no package for this target, built from ${QUORVEL_GTEST_SOURCE}")
  endif()
endif()
