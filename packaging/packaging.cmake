# The Debian package: what `cmake --install` puts beside the three programs and the office module
# (data, desktop integration, documentation), and the CPack set-up that packs it all as
# orvane_<version>_amd64.deb. scripts/package builds the Release tree and runs cpack on it.
#
# The tree must be configured with CMAKE_INSTALL_PREFIX=/usr (scripts/build release does): the
# programs look for the office module at the library path compiled in.
include(GNUInstallDirs)

set(ORVANE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORVANE_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(ORVANE_APP_ID invalid.orvane.Orvane)

# Man pages and the changelog, compressed the way Debian wants them (-n: no name or time stamp,
# so the same sources make the same bytes).
find_program(ORVANE_GZIP gzip REQUIRED)
set(packaging_outputs)
foreach(page orvane.1 orvane-cli.1 orvane-testserver.1)
  # The pages name the version in their title line.
  configure_file(${ORVANE_PACKAGING_DIR}/man/${page} ${ORVANE_PACKAGING_OUT}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${ORVANE_PACKAGING_OUT}/man/${page}.gz
    COMMAND ${ORVANE_GZIP} -9nkf ${ORVANE_PACKAGING_OUT}/man/${page}
    DEPENDS ${ORVANE_PACKAGING_OUT}/man/${page}
    VERBATIM)
  list(APPEND packaging_outputs ${ORVANE_PACKAGING_OUT}/man/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${ORVANE_PACKAGING_OUT}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${ORVANE_PACKAGING_DIR}/changelog ${ORVANE_PACKAGING_OUT}/changelog
  COMMAND ${ORVANE_GZIP} -9nf ${ORVANE_PACKAGING_OUT}/changelog
  DEPENDS ${ORVANE_PACKAGING_DIR}/changelog
  VERBATIM)
list(APPEND packaging_outputs ${ORVANE_PACKAGING_OUT}/changelog.gz)
add_custom_target(orvane_packaging_files ALL DEPENDS ${packaging_outputs})

install(FILES ${ORVANE_PACKAGING_OUT}/man/orvane.1.gz ${ORVANE_PACKAGING_OUT}/man/orvane-cli.1.gz
  ${ORVANE_PACKAGING_OUT}/man/orvane-testserver.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ORVANE_PACKAGING_OUT}/changelog.gz ${ORVANE_PACKAGING_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)
install(FILES ${ORVANE_PACKAGING_DIR}/${ORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORVANE_PACKAGING_DIR}/${ORVANE_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ORVANE_PACKAGING_DIR}/${ORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ORVANE_PACKAGING_DIR}/orvane-cli.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvane-cli)
configure_file(${ORVANE_PACKAGING_DIR}/lintian-overrides.in ${ORVANE_PACKAGING_OUT}/lintian-overrides @ONLY)
install(FILES ${ORVANE_PACKAGING_OUT}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME orvane)
# The generated barcode fonts and sound clips. The programs carry their own copies; these are the
# files for whoever needs them outside the programs (another user's office, a replaced ok.wav).
install(DIRECTORY ${PROJECT_BINARY_DIR}/fonts/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/fonts
  FILES_MATCHING PATTERN "*.ttf")
install(DIRECTORY ${PROJECT_BINARY_DIR}/sounds/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/sounds
  FILES_MATCHING PATTERN "*.wav")
# The server double's demo print templates (and the sorting grid it shares), which it looks for
# beside its bin folder; without them a new demo database could not be seeded.
install(DIRECTORY ${PROJECT_BINARY_DIR}/testserver/models/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/testserver-models
  FILES_MATCHING PATTERN "*.txt" PATTERN "*.xls")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvane developers")
set(CPACK_PACKAGE_CONTACT "Orvane developers <dev@orvane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "express-parcel desktop client for business customers")
# CPack puts the summary first (the synopsis); this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Consignments are keyed or imported, weighed, numbered, printed and uploaded
to the company server.
.
This package holds the client (orvane), the same core on the command line
for support staff and scripts (orvane-cli), and the company server double
used for demonstrations and tests (orvane-testserver). Printing and workbook
exports use LibreOffice Calc and CUPS when they are installed.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The office and the print scheduler are opened at run time; without them the programs start,
# work and say what is missing when printing. The fonts are the ones the office's aliases name;
# xdg-open shows web pages (server records, quotes, the marketplace's authorization) in the browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "libreoffice-calc-nogui | libreoffice-calc, cups, fonts-noto-cjk, fonts-liberation2, xdg-utils")
# Depends: what the three programs link, found by dpkg-shlibdeps when cpack runs (see
# cpack-project-config.cmake.in), plus Qt's platform plugins, which the window loads at run time.
# The office module is left out on purpose: its UNO libraries come with LibreOffice.
set(ORVANE_PACKAGE_EXTRA_DEPENDS "qt6-qpa-plugins")
configure_file(${ORVANE_PACKAGING_DIR}/cpack-project-config.cmake.in
  ${ORVANE_PACKAGING_OUT}/cpack-project-config.cmake.gen @ONLY)
file(GENERATE OUTPUT ${ORVANE_PACKAGING_OUT}/cpack-project-config.cmake
  INPUT ${ORVANE_PACKAGING_OUT}/cpack-project-config.cmake.gen)
set(CPACK_PROJECT_CONFIG_FILE ${ORVANE_PACKAGING_OUT}/cpack-project-config.cmake)
include(CPack)
