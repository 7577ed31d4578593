# Run by `cmake --install` and by CPack for the component "server": the systemd unit names
# absolute paths, so it is written here, once the install prefix is known. With the prefix
# /usr (the packages) the defaults file goes to /etc/default, otherwise to <prefix>/etc/default.
# Set before including this: ZACHET_PACKAGING_SOURCE_DIR, ZACHET_PACKAGING_BINARY_DIR,
# ZACHET_INSTALL_BINDIR.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/")
  set(zachet_etc "/etc")
else()
  set(zachet_etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
if(IS_ABSOLUTE "${ZACHET_INSTALL_BINDIR}")
  set(ZACHET_SERVER_PROGRAM "${ZACHET_INSTALL_BINDIR}/zachet-server")
else()
  set(ZACHET_SERVER_PROGRAM "${CMAKE_INSTALL_PREFIX}/${ZACHET_INSTALL_BINDIR}/zachet-server")
endif()
string(REPLACE "//" "/" ZACHET_SERVER_PROGRAM "${ZACHET_SERVER_PROGRAM}")
set(ZACHET_DEFAULTS_FILE "${zachet_etc}/default/zachet-server")

set(zachet_unit "${ZACHET_PACKAGING_BINARY_DIR}/install${CMAKE_INSTALL_PREFIX}/zachet-server.service")
configure_file("${ZACHET_PACKAGING_SOURCE_DIR}/zachet-server.service.in" "${zachet_unit}" @ONLY)
set(zachet_backup_unit "${ZACHET_PACKAGING_BINARY_DIR}/install${CMAKE_INSTALL_PREFIX}/zachet-server-backup.service")
configure_file("${ZACHET_PACKAGING_SOURCE_DIR}/zachet-server-backup.service.in" "${zachet_backup_unit}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE FILES "${zachet_unit}"
  "${zachet_backup_unit}" "${ZACHET_PACKAGING_SOURCE_DIR}/zachet-server-backup.timer")
file(INSTALL DESTINATION "${zachet_etc}/default" TYPE FILE
  RENAME zachet-server FILES "${ZACHET_PACKAGING_SOURCE_DIR}/zachet-server.default")
