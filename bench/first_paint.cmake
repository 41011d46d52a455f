# The first-paint benchmark of the real window (bench/first-paint): an Xlib
# pixel poller, built only on demand, never in CI.
find_package(X11 REQUIRED)
add_executable(tessavon-first-paint EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/first_paint.cpp)
target_compile_options(tessavon-first-paint PRIVATE ${TESSAVON_WARNINGS})
target_link_libraries(tessavon-first-paint PRIVATE X11::X11 X11::Xext)
