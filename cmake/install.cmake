# cmake --install (and the package, scripts/package): the program and its
# window, its desktop entry, its AppStream metainfo and its icons in the
# standard places under the prefix.
include(GNUInstallDirs)
if(TARGET tessavon-window)
  install(TARGETS tessavon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/reference/tessavon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/reference/tessavon
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # The window is started by `tessavon` (lib/cli/window_launch.cpp finds it
  # here), never by a person directly.
  install(TARGETS tessavon-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tessavon)
  # So is the command line with the engine linked in, for `tessavon daemon`
  # and the verbs that work in-process (lib/cli/program_launch.cpp).
  install(TARGETS tessavon-engine-cli RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tessavon)
  # The entry's Exec= names the program under the prefix of the install
  # itself (cpack installs under /usr whatever the configured prefix), so it
  # is written straight into its place when installing, not when configuring.
  install(CODE "
    set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/com.tessavon.desktop.desktop\")
    message(STATUS \"Installing: \${entry}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/data/linux/com.tessavon.desktop.desktop.in\" \"\${entry}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${entry}\")")
  configure_file(${CMAKE_SOURCE_DIR}/data/linux/com.tessavon.desktop.metainfo.xml
                 ${CMAKE_BINARY_DIR}/install-data/com.tessavon.desktop.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install-data/com.tessavon.desktop.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 32 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${size}x${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME com.tessavon.desktop.png)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/com.tessavon.desktop.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  include(cmake/package.cmake)
endif()
# The engine without a window and its systemd user unit (whose ExecStart=,
# like the entry's Exec=, names the program under the install's own prefix).
if(TARGET tessavon-daemon)
  install(TARGETS tessavon-daemon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "
    set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/tessavon.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/data/linux/tessavon.service.in\" \"\${unit}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")")
endif()
