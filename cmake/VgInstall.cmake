# Install and package.
#
# `cmake --install build --prefix P` lays out the program folder as the build
# has it: P/bin/ holds the programs, P/bin/Lib/ the libraries (found through
# RPATH $ORIGIN and $ORIGIN/Lib, so the folder may live anywhere), P/bin/help/,
# and the empty first-start folders P/bin/Baza/ and P/bin/Html/.
#
# The .deb (`cpack -G DEB` in the build folder) puts that folder under
# /opt/vgk57 and adds, from the component "system" (never installed by a
# plain `cmake --install`), what ties it into the machine: commands in
# /usr/bin, the systemd unit, desktop entries and icons.
set(VG_PROGRAM_DIR bin)
# cpack installs what is built; it does not build every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(VG_PACKAGE_PREFIX /opt/vgk57)

set_target_properties(VgNet_K57 VgView_K57 VgWeb_K57 k57sim vgdbf PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/Lib")
set_target_properties(VgDevice_1 VgViewLauncher VgLink PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS VgNet_K57 VgView_K57 VgWeb_K57 k57sim vgdbf RUNTIME DESTINATION ${VG_PROGRAM_DIR} COMPONENT program)
install(TARGETS VgDevice_1 VgViewLauncher VgLink LIBRARY DESTINATION ${VG_PROGRAM_DIR}/Lib COMPONENT program
        NAMELINK_SKIP)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION ${VG_PROGRAM_DIR}/help COMPONENT program)
install(DIRECTORY DESTINATION ${VG_PROGRAM_DIR}/Baza COMPONENT program)
install(DIRECTORY DESTINATION ${VG_PROGRAM_DIR}/Html COMPONENT program)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/vgk57-run DESTINATION ${VG_PROGRAM_DIR} COMPONENT program)

# The machine's side, at absolute places inside the package.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vgk57-poller.service ${PROJECT_SOURCE_DIR}/packaging/vgk57-web.service DESTINATION /lib/systemd/system
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vgk57-poller.desktop ${PROJECT_SOURCE_DIR}/packaging/vgk57-viewer.desktop
        DESTINATION /usr/share/applications COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/vgk57-poller.svg ${PROJECT_SOURCE_DIR}/packaging/icons/vgk57-viewer.svg
        DESTINATION /usr/share/icons/hicolor/scalable/apps COMPONENT system EXCLUDE_FROM_ALL)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
  foreach(program VgNet_K57 VgView_K57 VgWeb_K57 k57sim vgdbf vgk57-run)
    file(CREATE_LINK ${VG_PACKAGE_PREFIX}/${VG_PROGRAM_DIR}/\${program} \"\$ENV{DESTDIR}/usr/bin/\${program}\" SYMBOLIC)
  endforeach()" COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vgk57)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VgK57 maintainers <vgk57@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "K57 heat and water meter archives: poller, viewer, web view, tools")
set(CPACK_PACKAGE_DESCRIPTION "Reads the archives of K57 meters on serial lines and behind modems on a schedule \
(VgNet_K57, with a systemd service for polling without windows), shows them as grids, charts and reports \
(VgView_K57) and read-only in a web browser (VgWeb_K57, with a systemd service), creates, dumps and checks \
the archive tables (vgdbf), and simulates a meter line (k57sim).")
# Programs and libraries without their debug information: no -dbgsym package is made.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${VG_PACKAGE_PREFIX})
set(CPACK_INSTALL_PREFIX ${VG_PACKAGE_PREFIX})
set(CPACK_SET_DESTDIR ON)
# Both components, "system" included, in one package.
set(CPACK_COMPONENTS_ALL program system)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The Qt 6 and C++ runtime libraries from the binaries; the platform plug-ins
# the windows need are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VG_LIB_DIR})
# chart.js for the web view's charts, served from where Debian installs it;
# libpq5, loaded at run time by the store (publish/PgLibrary): shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libjs-chart.js, libpq5")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The installed folder, moved, runs and polls on its own.
add_test(NAME install_program_folder COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-install.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install_program_folder PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The unit's hardening and the launcher's program folder, without installing.
add_test(NAME packaging_unit_and_launcher COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-packaging.sh)
