# Run at install time (install(SCRIPT)) for the service EXAM_SERVICE: its systemd unit and
# its settings file in <sysconfdir>/default, for the prefix installed under. The settings
# file of a /usr installation is in /etc, as GNUInstallDirs places it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(sysconfdir /etc)
else()
    set(sysconfdir "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(EXAM_DEFAULTS_FILE "${sysconfdir}/default/${EXAM_SERVICE}")
set(EXAM_PROGRAM "${CMAKE_INSTALL_PREFIX}/${EXAM_BINDIR}/${EXAM_SERVICE}")
if(EXAM_SERVICE_ARGUMENTS)
    string(APPEND EXAM_PROGRAM " ${EXAM_SERVICE_ARGUMENTS}")
endif()
configure_file("${EXAM_PACKAGING_SOURCE}/${EXAM_SERVICE}.service.in"
               "${EXAM_PACKAGING_BINARY}/unit/${EXAM_SERVICE}.service" @ONLY)
file(INSTALL "${EXAM_PACKAGING_BINARY}/unit/${EXAM_SERVICE}.service"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(INSTALL "${EXAM_PACKAGING_SOURCE}/${EXAM_SERVICE}.default"
     DESTINATION "${sysconfdir}/default" RENAME ${EXAM_SERVICE})
