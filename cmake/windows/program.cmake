# The Windows program, build-windows/quorvel.exe: the Win32 window on the
# core, the browser launcher and the window's resources, all linked
# statically. Included from cmake/windows/CMakeLists.txt after
# libraries.cmake.
set(S ${QUORVEL_SOURCE_DIR})
enable_language(RC)
set(QUORVEL_SITE_URL "https://quorvel.example" CACHE STRING "Scheme and host of the publisher's web site")

# The window's logic, the same toolkit-free sources as on Linux, and the
# Win32 view; in a library so the window's tests link it too.
add_library(quorvel_window_win STATIC
  ${S}/window/background_count.cpp
  ${S}/window/chrome_launcher.cpp
  ${S}/window/command_line.cpp
  ${S}/window/command_line_text.cpp
  ${S}/window/control_tables.cpp
  ${S}/window/display_text.cpp
  ${S}/window/form_logic.cpp
  ${S}/window/log_mirror.cpp
  ${S}/window/message_log.cpp
  ${S}/window/port_text.cpp
  ${S}/window/tick_runner.cpp
  ${S}/window/win32/Form1.cpp
  ${S}/window/win32/command_line.cpp
  ${S}/window/win32/standard_output.cpp
  ${S}/window/win32/wide_text.cpp
)
target_include_directories(quorvel_window_win PUBLIC ${S})
target_compile_definitions(quorvel_window_win PRIVATE QUORVEL_SITE_URL="${QUORVEL_SITE_URL}")
target_compile_options(quorvel_window_win PRIVATE ${QUORVEL_WARNINGS})
target_link_libraries(quorvel_window_win PUBLIC quorvel_core_win quorvel_platform comctl32 gdiplus
                      shlwapi winmm ole32 uuid)

add_executable(quorvel WIN32 ${S}/window/win32/main.cpp ${S}/window/win32/quorvel.rc)
set_target_properties(quorvel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_compile_options(quorvel PRIVATE ${QUORVEL_WARNINGS})
target_link_options(quorvel PRIVATE -municode)
target_link_libraries(quorvel PRIVATE quorvel_window_win)
unset(S)

# Takes the README's screenshots of the Windows window
# (docs/screenshots/take_windows_screenshots.sh).
add_executable(take_windows_screenshots EXCLUDE_FROM_ALL
  ${QUORVEL_SOURCE_DIR}/docs/screenshots/take_windows_screenshots.cpp
  ${QUORVEL_SOURCE_DIR}/window/win32/quorvel.rc)
target_compile_options(take_windows_screenshots PRIVATE ${QUORVEL_WARNINGS})
target_link_options(take_windows_screenshots PRIVATE -municode)
target_link_libraries(take_windows_screenshots PRIVATE quorvel_window_win)
