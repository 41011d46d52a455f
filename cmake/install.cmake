# cmake --install: the program, its desktop entry and its icons in the
# standard places under the prefix.
include(GNUInstallDirs)
if(TARGET tessavon)
  install(TARGETS tessavon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${CMAKE_SOURCE_DIR}/data/linux/com.tessavon.desktop.desktop.in
                 ${CMAKE_BINARY_DIR}/com.tessavon.desktop.desktop @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/com.tessavon.desktop.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 32 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${size}x${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME com.tessavon.desktop.png)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/com.tessavon.desktop.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
