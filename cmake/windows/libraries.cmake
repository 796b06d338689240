# The program's own libraries for Windows: the WebSocket server, the TUIO
# client and the translator core, from the same sources as on Linux (each
# folder's CMakeLists.txt lists them), on the Windows platform layer and
# oscpack's reader. Included from cmake/windows/CMakeLists.txt after
# quorvel_platform and oscpack are defined; the Windows tests link these.
set(S ${QUORVEL_SOURCE_DIR})

# The browser facilities belong to the platform layer.
target_sources(quorvel_platform PRIVATE ${S}/platform/windows/browser.cpp)
target_link_libraries(quorvel_platform PUBLIC advapi32 shell32)

add_library(quorvel_websocket_win STATIC
  ${S}/websocket/lifecycle.cpp
  ${S}/websocket/handshake.cpp
  ${S}/websocket/framing.cpp
  ${S}/websocket/raw_line.cpp
  ${S}/websocket/server_log.cpp
)
target_include_directories(quorvel_websocket_win PUBLIC ${S})
target_compile_options(quorvel_websocket_win PRIVATE ${QUORVEL_WARNINGS})
target_link_libraries(quorvel_websocket_win PUBLIC quorvel_platform)

add_library(quorvel_tuio_win STATIC
  ${S}/tuio/CursorNumbers.cpp
  ${S}/tuio/Diagnostics.cpp
  ${S}/tuio/OscPacket.cpp
  ${S}/tuio/ProfileFrames.cpp
  ${S}/tuio/TuioClient.cpp
  ${S}/tuio/TuioCursor.cpp
  ${S}/tuio/TuioDecoder.cpp
  ${S}/tuio/TuioObject.cpp
  ${S}/tuio/TuioTime.cpp
)
target_include_directories(quorvel_tuio_win PUBLIC ${S})
target_compile_options(quorvel_tuio_win PRIVATE ${QUORVEL_WARNINGS})
target_link_libraries(quorvel_tuio_win PUBLIC quorvel_platform oscpack Threads::Threads)

add_library(quorvel_core_win STATIC
  ${S}/core/AppContainer.cpp
  ${S}/core/control.cpp
  ${S}/core/event_line.cpp
  ${S}/core/tick_schedule.cpp
  ${S}/core/timer_tick.cpp
  ${S}/core/window_ops.cpp
)
target_include_directories(quorvel_core_win PUBLIC ${S})
target_compile_options(quorvel_core_win PRIVATE ${QUORVEL_WARNINGS})
target_link_libraries(quorvel_core_win PUBLIC quorvel_websocket_win quorvel_tuio_win quorvel_platform
                      Threads::Threads)
unset(S)
