# The Debian package (scripts/package runs cpack): what cmake --install puts
# under /usr, with the shared-library dependencies worked out by
# dpkg-shlibdeps and the Debian documents lintian expects.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessavon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tessavon)
set(CPACK_PACKAGE_CONTACT "Tessavon developers <packages@tessavon.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast transfers between the computer and Google Drive")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessavon moves files between the computer and Google Drive over several\n"
    "parallel streams, resumes interrupted transfers, checks downloads against\n"
    "Drive's checksums and manages what is stored on Drive (folders, trash,\n"
    "shared drives, share links), with several Google accounts.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Secret Service holds the tokens; a desktop normally has one running.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# /usr/share/doc/tessavon: the copyright file and a compressed changelog
# (changelog.gz: the package is its own upstream, a "native" one), which
# every Debian package carries.
set(PACKAGE_DOC ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${PACKAGE_DOC})
file(WRITE ${PACKAGE_DOC}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: tessavon\n\n"
     "Files: *\n"
     "Copyright: Tessavon developers\n"
     "License: proprietary\n"
     " All rights reserved.\n")
string(TIMESTAMP PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PACKAGE_DOC}/changelog.Debian
     "tessavon (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${PACKAGE_DATE}\n")
add_custom_command(
  OUTPUT ${PACKAGE_DOC}/changelog.gz
  COMMAND gzip -n -9 -c ${PACKAGE_DOC}/changelog.Debian > ${PACKAGE_DOC}/changelog.gz
  DEPENDS ${PACKAGE_DOC}/changelog.Debian)
add_custom_target(tessavon_package_doc ALL DEPENDS ${PACKAGE_DOC}/changelog.gz)
install(FILES ${PACKAGE_DOC}/copyright ${PACKAGE_DOC}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessavon COMPONENT package-doc
        EXCLUDE_FROM_ALL)
# Only cpack installs the documents (as its own component); a plain
# cmake --install keeps to the program, its entry and its icons.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified package-doc)
set(CPACK_COMPONENTS_ALL_IN_ONE_PACKAGE ON)

include(CPack)
