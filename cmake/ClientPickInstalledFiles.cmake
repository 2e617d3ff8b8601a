# Run by `cmake --install` (install(SCRIPT) of ClientPickInstall.cmake): makes the files that name
# installed paths from the prefix of this very install, CMAKE_INSTALL_PREFIX, and installs them.
# The CLIENTPICK_* variables come from the install(CODE) just before.
foreach(dir LIBDIR BINDIR INCLUDEDIR MODULEDIR)
  if(IS_ABSOLUTE "${CLIENTPICK_${dir}}")
    set(CLIENTPICK_FULL_${dir} "${CLIENTPICK_${dir}}")
  else()
    set(CLIENTPICK_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${CLIENTPICK_${dir}}")
  endif()
endforeach()
set(CLIENTPICK_PREFIX "${CMAKE_INSTALL_PREFIX}")

set(stage "${CLIENTPICK_STAGE_DIR}")
configure_file("${CLIENTPICK_SOURCE_DIR}/packaging/clientpick.pc.in" "${stage}/clientpick.pc" @ONLY)
configure_file("${CLIENTPICK_SOURCE_DIR}/packaging/classes.ini.in" "${stage}/classes.ini" @ONLY)
configure_file("${CLIENTPICK_SOURCE_DIR}/packaging/clientpick-server.service.in"
  "${stage}/clientpick-server.service" @ONLY)

file(INSTALL DESTINATION "${CLIENTPICK_FULL_LIBDIR}/pkgconfig" TYPE FILE FILES "${stage}/clientpick.pc")
file(INSTALL DESTINATION "${CLIENTPICK_SYSCONFDIR}/xdg/clientpick" TYPE FILE FILES "${stage}/classes.ini")
# systemd reads units below /usr/lib and /usr/local/lib alike.
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
  FILES "${stage}/clientpick-server.service")
