# The tests of the Windows program's own parts: the browser layer on the
# registry, Toolhelp and process starts, and the Win32 window, real, on the
# display Wine draws on (scripts/test-windows.sh runs them on Xvfb).
# Included from cmake/windows/CMakeLists.txt inside its tests section.
set(T ${QUORVEL_SOURCE_DIR}/tests)

# Like quorvel_windows_test, with a lock: tests that count or start the
# browser's processes, or show a window, must not run beside each other.
function(quorvel_program_test name lock)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${QUORVEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${QUORVEL_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE quorvel_platform GTest::gtest GTest::gtest_main)
  if(QUORVEL_TEST_RUNNER)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${QUORVEL_TEST_RUNNER})
    gtest_discover_tests(${name} TEST_PREFIX "windows." DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120 RESOURCE_LOCK ${lock})
  endif()
endfunction()

# A stand-in for the browser, built as chrome.exe in a folder with a blank in
# its name, and the same program as probe.exe beside that folder: a command
# line with the path unquoted would start probe.exe instead.
add_executable(chrome_probe ${T}/platform/windows/chrome_probe.cpp)
set_target_properties(chrome_probe PROPERTIES OUTPUT_NAME chrome
                      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/probe dir")
add_executable(chrome_probe_decoy ${T}/platform/windows/chrome_probe.cpp)
set_target_properties(chrome_probe_decoy PROPERTIES OUTPUT_NAME probe
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
foreach(probe chrome_probe chrome_probe_decoy)
  target_compile_options(${probe} PRIVATE ${QUORVEL_WARNINGS})
  target_link_options(${probe} PRIVATE -municode)
endforeach()

quorvel_program_test(browser_windows_tests quorvel_chrome_processes
  ${T}/platform/windows/browser_test.cpp)
add_dependencies(browser_windows_tests chrome_probe chrome_probe_decoy)
target_link_libraries(browser_windows_tests PRIVATE advapi32)

# The scenarios both views share, on the Win32 view's driver, and the Win32
# view's own tests.
quorvel_program_test(window_windows_tests quorvel_chrome_processes
  ${T}/window/window_scenarios_test.cpp
  ${T}/window/win32/win32_window_driver.cpp
  ${T}/window/win32/form1_test.cpp
  ${QUORVEL_SOURCE_DIR}/window/win32/quorvel.rc)
target_include_directories(window_windows_tests PRIVATE ${T}/window)
target_link_libraries(window_windows_tests PRIVATE quorvel_window_win oscpack_test_tools)
unset(T)

# The window's logic without a toolkit, the same sources as on Linux, and
# the wide command line Windows hands over.
quorvel_windows_test(window_logic_windows_tests
  ${QUORVEL_SOURCE_DIR}/tests/window/background_count_test.cpp
  ${QUORVEL_SOURCE_DIR}/tests/window/command_line_test.cpp
  ${QUORVEL_SOURCE_DIR}/tests/window/log_mirror_test.cpp
  ${QUORVEL_SOURCE_DIR}/tests/window/message_log_test.cpp
  ${QUORVEL_SOURCE_DIR}/tests/window/port_text_test.cpp
  ${QUORVEL_SOURCE_DIR}/tests/window/win32/command_line_test.cpp)
target_link_libraries(window_logic_windows_tests PRIVATE quorvel_window_win)
