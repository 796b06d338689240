# Cross-compiles for 64-bit Raspberry Pi OS (Debian 12 arm64) with Debian's
# aarch64-linux-gnu g++, against the arm64 libraries that
# scripts/setup-arm64.sh unpacks into a sysroot:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake \
#         -DQUORVEL_SYSROOT=build-arm64/sysroot ...
# (scripts/build-arm64.sh). QUORVEL_CROSS_ARCH=armhf picks 32-bit Raspberry
# Pi OS (arm-linux-gnueabihf) with the same steps. The tests run under
# qemu-user (cmake/run-under-qemu.sh), as the Windows build's run under Wine.
set(QUORVEL_CROSS_ARCH "arm64" CACHE STRING "Debian architecture to build for: arm64 or armhf")
if(QUORVEL_CROSS_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(QUORVEL_CROSS_TRIPLE arm-linux-gnueabihf)
  set(QUORVEL_QEMU qemu-arm-static)
else()
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(QUORVEL_CROSS_TRIPLE aarch64-linux-gnu)
  set(QUORVEL_QEMU qemu-aarch64-static)
endif()
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QUORVEL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVEL_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORVEL_CROSS_TRIPLE})

# The sysroot is read again by every try_compile of the configure step.
if(NOT QUORVEL_SYSROOT AND DEFINED ENV{QUORVEL_SYSROOT})
  set(QUORVEL_SYSROOT "$ENV{QUORVEL_SYSROOT}")
endif()
if(NOT QUORVEL_SYSROOT)
  message(FATAL_ERROR "No sysroot: pass -DQUORVEL_SYSROOT=... (scripts/setup-arm64.sh makes it)")
endif()
set(ENV{QUORVEL_SYSROOT} "${QUORVEL_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_SYSROOT QUORVEL_CROSS_ARCH)
set(CMAKE_SYSROOT ${QUORVEL_SYSROOT})

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH ${QUORVEL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot's libraries were unpacked, not installed: their own
# dependencies are found there at link time too.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,${QUORVEL_SYSROOT}/lib/${QUORVEL_CROSS_TRIPLE}:${QUORVEL_SYSROOT}/usr/lib/${QUORVEL_CROSS_TRIPLE}")

# Qt's code generators (moc, uic, rcc) of the build machine's own Qt, which
# is the same version as the sysroot's (Debian 12's 6.4).
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# Every test program, and everything that lists the tests, runs under qemu
# with the sysroot's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-qemu.sh ${QUORVEL_QEMU}
                                  ${QUORVEL_SYSROOT})
# The tests are listed when ctest runs, not while building: the build runs
# nothing under qemu.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
