# The unit tests of the WebSocket server, the TUIO client and the core for
# Windows: the same sources as the Linux tests (each test folder's
# CMakeLists.txt lists them), on the Windows libraries (libraries.cmake),
# run under wine64 through quorvel_windows_test like the platform's tests.
# Included from cmake/windows/CMakeLists.txt inside its tests section.
#
# Left out on Windows, each for a POSIX facility it is built on:
#   websocket interop_test.cpp       starts python3's websockets client with
#                                    posix_spawn and reads it through a pipe
#   websocket AcceptErrorIsLogged... runs out of descriptors with RLIMIT_NOFILE
#   websocket ResponseThatCannot...  waits for the reset in Linux's TCP_INFO
#   websocket HeldSendsLeave...      reads TCP_CORK, which Winsock does not have
#   tuio SocketTakesBroadcasts...    walks /proc/self/fd (the Winsock socket's
#                                    inheritance and broadcast are checked by
#                                    platform_windows_tests)
# Those cases are kept out of the shared sources with #ifndef _WIN32.
if(NOT TARGET quorvel_core_win)
  message(STATUS "The Windows libraries are not defined: their tests are left out")
  return()
endif()

set(T ${QUORVEL_SOURCE_DIR}/tests)

# oscpack's writing side and its Winsock UDP socket, from the same source
# package: the tests build their packets and send them with it, as the
# Linux tests do with Debian's library.
add_library(oscpack_test_tools STATIC
  ${OSCPACK_SOURCE}/osc/OscOutboundPacketStream.cpp
  ${OSCPACK_SOURCE}/ip/IpEndpointName.cpp
  ${OSCPACK_SOURCE}/ip/win32/NetworkingUtils.cpp
  ${OSCPACK_SOURCE}/ip/win32/UdpSocket.cpp
)
target_include_directories(oscpack_test_tools SYSTEM PUBLIC ${OSCPACK_SOURCE}/osc ${OSCPACK_SOURCE}/ip)
target_compile_options(oscpack_test_tools PRIVATE -w)
target_link_libraries(oscpack_test_tools PUBLIC oscpack ws2_32 winmm)

quorvel_windows_test(websocket_tests
  ${T}/websocket/lifecycle_test.cpp
  ${T}/websocket/handshake_test.cpp
  ${T}/websocket/framing_test.cpp
)
target_link_libraries(websocket_tests PRIVATE quorvel_websocket_win)

quorvel_windows_test(tuio_tests
  ${T}/tuio/cursor_numbers_test.cpp
  ${T}/tuio/diagnostics_test.cpp
  ${T}/tuio/malformed_packets_test.cpp
  ${T}/tuio/tuio_client_test.cpp
  ${T}/tuio/tuio_decoder_test.cpp
)
target_include_directories(tuio_tests PRIVATE ${T}/tuio)
target_link_libraries(tuio_tests PRIVATE quorvel_tuio_win oscpack_test_tools)

quorvel_windows_test(core_tests
  ${T}/core/harness.cpp
  ${T}/core/control_test.cpp
  ${T}/core/event_line_test.cpp
  ${T}/core/listener_test.cpp
  ${T}/core/queue_test.cpp
  ${T}/core/tick_test.cpp
)
target_link_libraries(core_tests PRIVATE quorvel_core_win oscpack_test_tools)

# For the end-to-end tests (tests/e2e-windows): reads the window's log and
# closes the window, from outside the program.
add_executable(window_probe ${T}/e2e-windows/window_probe.cpp)
target_compile_options(window_probe PRIVATE ${QUORVEL_WARNINGS})
