# The web interface compiled into the program. Its source is, in order:
# TESSAVON_UI_DIR (a prebuilt interface, for a C++-only build); ui/ built
# with npm and Vite when the window is built (tools/build-ui, which stops on
# a machine without the Node packages unless TESSAVON_UI_PLACEHOLDER allows
# the placeholder page);
# otherwise ui/placeholder. tools/embed_assets turns it into the asset table
# (one Brotli stream per file and a gzip copy for browsers, sorted by path, with the script hashes of the
# content security policy), the library tessavon_assets.
option(TESSAVON_BUILD_UI "Build ui/ with npm ci and Vite when the window is built" ON)
# Without the Node packages the build stops unless this is on: the
# placeholder page is a developer's stand-in and never goes into a package.
option(TESSAVON_UI_PLACEHOLDER "Embed ui/placeholder when the interface cannot be built" OFF)
set(UI_PLACEHOLDER_ARG "")
if(TESSAVON_UI_PLACEHOLDER)
  set(UI_PLACEHOLDER_ARG allow-placeholder)
endif()

set(UI_PLACEHOLDER_DIR ${CMAKE_SOURCE_DIR}/ui/placeholder)
if(TESSAVON_UI_DIR)
  set(UI_ASSET_DIR ${TESSAVON_UI_DIR})
  file(GLOB_RECURSE UI_ASSET_DEPENDS CONFIGURE_DEPENDS ${UI_ASSET_DIR}/*)
elseif(TESSAVON_BUILD_SHELL AND TESSAVON_BUILD_UI AND EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
  set(UI_ASSET_DIR ${CMAKE_BINARY_DIR}/ui-dist)
  file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/src/*
       ${CMAKE_SOURCE_DIR}/ui/public/*)
  file(GLOB UI_PROJECT_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.json
       ${CMAKE_SOURCE_DIR}/ui/*.ts ${CMAKE_SOURCE_DIR}/ui/*.js ${CMAKE_SOURCE_DIR}/ui/*.mjs
       ${CMAKE_SOURCE_DIR}/ui/*.html)
  set(UI_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(
    OUTPUT ${UI_STAMP}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/build-ui ${CMAKE_SOURCE_DIR}/ui ${UI_ASSET_DIR}
            ${UI_PLACEHOLDER_DIR} ${UI_PLACEHOLDER_ARG}
    COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
    DEPENDS ${UI_SOURCES} ${UI_PROJECT_FILES} ${CMAKE_SOURCE_DIR}/tools/build-ui
    COMMENT "Building the web interface (npm ci when needed, Vite)"
    VERBATIM)
  set(UI_ASSET_DEPENDS ${UI_STAMP})
else()
  set(UI_ASSET_DIR ${UI_PLACEHOLDER_DIR})
  file(GLOB_RECURSE UI_ASSET_DEPENDS CONFIGURE_DEPENDS ${UI_ASSET_DIR}/*)
endif()

add_executable(tessavon_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp
               ${CMAKE_SOURCE_DIR}/src/lib/app/assets.cpp)
target_include_directories(tessavon_embed_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(tessavon_embed_assets PRIVATE ${TESSAVON_WARNINGS})
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(tessavon_embed_assets PRIVATE PkgConfig::NETTLE PkgConfig::BROTLI
                                                    PkgConfig::ZLIB)

set(EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${EMBEDDED_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND tessavon_embed_assets ${UI_ASSET_DIR} ${EMBEDDED_ASSETS_CPP}
  DEPENDS tessavon_embed_assets ${UI_ASSET_DEPENDS}
  COMMENT "Embedding web assets from ${UI_ASSET_DIR}"
  VERBATIM)
add_library(tessavon_assets STATIC ${EMBEDDED_ASSETS_CPP})
target_link_libraries(tessavon_assets PUBLIC tessavon_lib)
