# The first-paint benchmark of the real window (bench/first-paint): an Xlib
# pixel poller, built only on demand, never in CI.
find_package(X11 REQUIRED)
add_executable(tessavon-first-paint EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/first_paint.cpp)
target_compile_options(tessavon-first-paint PRIVATE ${TESSAVON_WARNINGS})
target_link_libraries(tessavon-first-paint PRIVATE X11::X11 X11::Xext)

# The bare window the poller alternates with the real one (bench/first-paint
# --bare): the shell's own window and web view with a page of one line.
if(TARGET tessavon_shell)
  add_executable(tessavon-bare-window EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/bare_window.cpp)
  target_compile_options(tessavon-bare-window PRIVATE ${TESSAVON_WARNINGS})
  target_link_libraries(tessavon-bare-window PRIVATE tessavon_shell)
endif()
