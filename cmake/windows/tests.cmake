
# For the end-to-end tests (tests/e2e-windows): closes the program's window
# with WM_CLOSE, as the close box does.
add_executable(close_window ${T}/e2e-windows/close_window.cpp)
target_compile_options(close_window PRIVATE ${QUORVEL_WARNINGS})
