# The program's icon compiled in (src/lib/gtk/app_icon.cpp), for the window
# and the tray of a run that was never installed.
set(APP_ICON_PNG ${CMAKE_SOURCE_DIR}/data/icons/256x256.png)
set(APP_ICON_CPP ${CMAKE_BINARY_DIR}/generated/app_icon_data.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${APP_ICON_PNG})
file(READ ${APP_ICON_PNG} _icon_hex HEX)
string(LENGTH "${_icon_hex}" _icon_hex_length)
math(EXPR _icon_size "${_icon_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _icon_bytes "${_icon_hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" _icon_bytes "${_icon_bytes}")
file(CONFIGURE OUTPUT ${APP_ICON_CPP} CONTENT "// Generated from data/icons/256x256.png.
extern \"C\" const unsigned char tessavon_app_icon_png[] = {
${_icon_bytes}
};
extern \"C\" const unsigned long tessavon_app_icon_png_size = ${_icon_size};
")
