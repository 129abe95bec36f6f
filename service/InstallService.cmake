# Installs the service's files for the prefix cmake --install was given (run
# at install time; DESTDIR is honoured by file(INSTALL)). Under /usr they go
# where Debian 12 has them: the unit in /lib/systemd/system, the settings in
# /etc; under any other prefix below it (PREFIX/lib/systemd/system,
# PREFIX/etc). The state folder is /var/lib/talo either way (the unit's
# StateDirectory).
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(TALO_SYSCONFDIR "/etc")
  set(unitDir "/lib/systemd/system")
else()
  set(TALO_SYSCONFDIR "${prefix}/etc")
  set(unitDir "${prefix}/lib/systemd/system")
endif()
set(TALO_BINDIR "${prefix}/bin")

configure_file("${TALO_SERVICE_SOURCE}/talo.service.in" "${TALO_SERVICE_BINARY}/talo.service"
  @ONLY)
file(INSTALL "${TALO_SERVICE_BINARY}/talo.service" DESTINATION "${unitDir}")
file(INSTALL "${TALO_SERVICE_SOURCE}/talo.default" DESTINATION "${TALO_SYSCONFDIR}/default"
  RENAME talo)
file(INSTALL "${TALO_SERVICE_SOURCE}/TALO.OPT" DESTINATION "${TALO_SYSCONFDIR}/talo")
file(INSTALL "${TALO_SERVICE_SOURCE}/talo.sysusers" DESTINATION "${prefix}/lib/sysusers.d"
  RENAME talo.conf)
