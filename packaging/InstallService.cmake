# Run at install time (install(SCRIPT)): examserver.service and /etc/default/examserver for
# the prefix installed under. The settings file of a /usr installation is in /etc, as
# GNUInstallDirs places it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(sysconfdir /etc)
else()
    set(sysconfdir "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(EXAM_DEFAULTS_FILE "${sysconfdir}/default/examserver")
set(EXAM_SERVER_PROGRAM "${CMAKE_INSTALL_PREFIX}/${EXAM_BINDIR}/examserver")
configure_file("${EXAM_PACKAGING_SOURCE}/examserver.service.in"
               "${EXAM_PACKAGING_BINARY}/unit/examserver.service" @ONLY)
file(INSTALL "${EXAM_PACKAGING_BINARY}/unit/examserver.service"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(INSTALL "${EXAM_PACKAGING_SOURCE}/examserver.default" DESTINATION "${sysconfdir}/default"
     RENAME examserver)
