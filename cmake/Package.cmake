# The Debian packages ("make package", or cpack -G DEB in the build folder):
# - quillet_<version>_<arch>.deb: the installation folder as "cmake --install" makes it, in
#   /opt/quillet, plus what the system needs around it: the systemd unit, the maintainer scripts
#   that create the service's user and folders and start, restart and remove the service, and the
#   documentation. None of these extras is part of a plain "cmake --install" (component
#   "package", excluded from it): a source installation registers its service with
#   "quillet /install" instead.
# - quillet-navsim_<version>_<arch>.deb: the NAV simulator with its demo warehouse in
#   /opt/quillet/tools/ (component "navsim"), to try Quillet before connecting the real NAV; a
#   server in front of the real NAV does without it.
set(QUILLET_PACKAGE_PREFIX /opt/quillet)
set(QUILLET_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

# The unit is the one "quillet /install" writes for /opt/quillet/quillet, made by the same code
# at build time; the maintainer scripts take the service's name, user and folders from it.
add_executable(quillet-service-unit ${CMAKE_SOURCE_DIR}/tools/service-unit/main.cpp)
target_compile_options(quillet-service-unit PRIVATE ${QUILLET_WARNINGS})
target_link_libraries(quillet-service-unit PRIVATE quillet_core)
set_target_properties(quillet-service-unit PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                      ${CMAKE_BINARY_DIR}/tools)

set(QUILLET_MAINTAINER_SCRIPTS postinst prerm postrm)
set(QUILLET_PACKAGE_OUTPUTS ${QUILLET_PACKAGE_DIR}/systemd.stamp)
set(QUILLET_PACKAGE_SOURCES)
foreach(script ${QUILLET_MAINTAINER_SCRIPTS})
  list(APPEND QUILLET_PACKAGE_OUTPUTS ${QUILLET_PACKAGE_DIR}/control/${script})
  list(APPEND QUILLET_PACKAGE_SOURCES ${CMAKE_SOURCE_DIR}/dist/debian/${script}.in)
endforeach()
list(JOIN QUILLET_MAINTAINER_SCRIPTS "," QUILLET_SCRIPT_NAMES)
add_custom_command(
  OUTPUT ${QUILLET_PACKAGE_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUILLET_PACKAGE_DIR}/systemd
  COMMAND quillet-service-unit ${QUILLET_PACKAGE_PREFIX}/quillet ${QUILLET_PACKAGE_DIR}/systemd
  COMMAND ${CMAKE_COMMAND} -DUNIT_DIR=${QUILLET_PACKAGE_DIR}/systemd
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/dist/debian -DOUTPUT_DIR=${QUILLET_PACKAGE_DIR}/control
          -DSCRIPTS=${QUILLET_SCRIPT_NAMES} -P ${CMAKE_CURRENT_LIST_DIR}/PackageScripts.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${QUILLET_PACKAGE_DIR}/systemd.stamp
  DEPENDS quillet-service-unit ${QUILLET_PACKAGE_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/PackageScripts.cmake
  COMMENT "Writing the service unit and the maintainer scripts of the package"
  VERBATIM)

# Debian wants the change log compressed with gzip -9n; a package without a Debian revision
# ("native") names it changelog.gz.
string(TIMESTAMP QUILLET_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/dist/debian/changelog.in ${QUILLET_PACKAGE_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${QUILLET_PACKAGE_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLET_PACKAGE_DIR}/doc
  COMMAND gzip -9nc ${QUILLET_PACKAGE_DIR}/changelog > ${QUILLET_PACKAGE_DIR}/doc/changelog.gz
  DEPENDS ${QUILLET_PACKAGE_DIR}/changelog
  COMMENT "Compressing the package's change log")

add_custom_target(quillet_package_files ALL
  DEPENDS ${QUILLET_PACKAGE_OUTPUTS} ${QUILLET_PACKAGE_DIR}/doc/changelog.gz)

install(DIRECTORY ${QUILLET_PACKAGE_DIR}/systemd/ DESTINATION /lib/systemd/system
        COMPONENT package EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.service")
install(FILES ${CMAKE_SOURCE_DIR}/dist/debian/copyright ${CMAKE_SOURCE_DIR}/README.md
              ${QUILLET_PACKAGE_DIR}/doc/changelog.gz
        DESTINATION /usr/share/doc/quillet COMPONENT package EXCLUDE_FROM_ALL)
# The manual is one of the resources the server serves; the documentation folder links it.
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/share/doc/quillet\")
  file(CREATE_LINK ${QUILLET_PACKAGE_PREFIX}/Resources/QUILLET-Manual.html
       \"\$ENV{DESTDIR}/usr/share/doc/quillet/QUILLET-Manual.html\" SYMBOLIC)"
        COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/dist/debian/lintian-overrides
        DESTINATION /usr/share/lintian/overrides RENAME quillet COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/dist/debian/copyright ${QUILLET_PACKAGE_DIR}/doc/changelog.gz
        DESTINATION /usr/share/doc/quillet-navsim COMPONENT navsim EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/dist/debian/navsim-lintian-overrides
        DESTINATION /usr/share/lintian/overrides RENAME quillet-navsim COMPONENT navsim
        EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VENDOR Fennick)
set(CPACK_PACKAGE_CONTACT "Fennick <info@fennick.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${QUILLET_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
# One package per group: the server with its system files, and the simulator.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server package navsim)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.fennick.example")
# The libraries the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_QUILLET_PACKAGE_NAME quillet)
set(CPACK_DEBIAN_QUILLET_DESCRIPTION
    "browser front end of Dynamics NAV for handheld terminals
Quillet is a small web server that puts a browser user interface for handheld
data-capture terminals (barcode scanners, rugged phones and tablets) in front
of Microsoft Dynamics NAV's web services. It runs as the systemd service
Quillet; its configuration is /var/lib/Fennick/QUILLET/quillet.ini.")
# useradd for the service's user.
set(CPACK_DEBIAN_QUILLET_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_QUILLET_PACKAGE_CONTROL_EXTRA)
foreach(script ${QUILLET_MAINTAINER_SCRIPTS})
  list(APPEND CPACK_DEBIAN_QUILLET_PACKAGE_CONTROL_EXTRA ${QUILLET_PACKAGE_DIR}/control/${script})
endforeach()

set(CPACK_DEBIAN_NAVSIM_PACKAGE_NAME quillet-navsim)
set(CPACK_DEBIAN_NAVSIM_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_NAVSIM_DESCRIPTION
    "NAV simulator for trying Quillet without Dynamics NAV
quillet-navsim answers Quillet as Microsoft Dynamics NAV's web services would,
with a small demo warehouse (users LAGER, STAPLER, GAST; goods receipt,
picking, transfers, stocktaking). Start it with
/opt/quillet/tools/quillet-navsim --scenario
/opt/quillet/tools/navsim-scenario.json and point an environment's
NAVWebserviceURI at http://127.0.0.1:7047/DynamicsNAV/WS/.")
include(CPack)

cpack_add_component_group(quillet)
cpack_add_component_group(navsim)
cpack_add_component(server GROUP quillet)
cpack_add_component(package GROUP quillet)
cpack_add_component(navsim GROUP navsim)
