# Install layout: `cmake --install build [--prefix DIR]`.
#   bin/                          clientpick-server, clientpick-host, clientpick-demo-db
#   LIBDIR/clientpick/            libClientPick.so, libClientPickProvider.so (loaded with dlopen, so
#                                 they stay out of the linker's search path)
#   include/ClientPick.h          the exports, for hosts written in C or C++
#   LIBDIR/pkgconfig/clientpick.pc
#   share/man/man1/               a page for every program
#   /etc/clientpick/, /etc/xdg/clientpick/, the systemd unit: see packaging/
# The default prefix is /usr, the one the Debian package uses, so that LIBDIR is the multiarch
# folder (lib/x86_64-linux-gnu) that the sample class registration names.
# A build tree configured before this default came keeps CMake's /usr/local otherwise, hence the
# one-time marker.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT
   OR (NOT DEFINED CACHE{CLIENTPICK_INSTALL_PREFIX_CHOSEN} AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
  set_property(CACHE CMAKE_INSTALL_PREFIX PROPERTY VALUE /usr)
endif()
set(CLIENTPICK_INSTALL_PREFIX_CHOSEN ON CACHE INTERNAL "The install prefix's default has been applied")
include(GNUInstallDirs)

set(CLIENTPICK_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/clientpick)
if(IS_ABSOLUTE "${CLIENTPICK_INSTALL_MODULEDIR}")
  set(CLIENTPICK_INSTALL_FULL_MODULEDIR ${CLIENTPICK_INSTALL_MODULEDIR})
else()
  set(CLIENTPICK_INSTALL_FULL_MODULEDIR ${CMAKE_INSTALL_PREFIX}/${CLIENTPICK_INSTALL_MODULEDIR})
endif()
# Configuration belongs in /etc whatever the prefix, as the programs look for it there.
set(CLIENTPICK_SYSCONFDIR /etc)
set(CLIENTPICK_STATEDIR /var/lib/clientpick)

# The sample host finds the installed library beside itself: BINDIR/../LIBDIR/clientpick.
if(TARGET clientpick-host)
  target_compile_definitions(clientpick-host PRIVATE CLIENTPICK_INSTALL_MODULEDIR="${CLIENTPICK_INSTALL_MODULEDIR}")
endif()

install(TARGETS clientpick-server clientpick-host clientpick-demo-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ClientPick ClientPickProvider
  LIBRARY DESTINATION ${CLIENTPICK_INSTALL_MODULEDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/library/ClientPick.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The package's folders: the service's own (its database copy) and the desks' read-only demo database.
set(CLIENTPICK_DESKDIR /var/lib/clientpick-desk)

# The files that name installed paths (the .pc, the class registration's InprocServer=, the unit's
# ExecStart=) are made when installing, from the prefix of that install: `make install
# PREFIX=/usr/local` (cmake --install --prefix) installs a build configured for /usr. They land
# in build/packaging/installed/ first.
install(CODE "
  set(CLIENTPICK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(CLIENTPICK_STAGE_DIR \"${PROJECT_BINARY_DIR}/packaging/installed\")
  set(CLIENTPICK_VERSION \"${PROJECT_VERSION}\")
  set(CLIENTPICK_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CLIENTPICK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(CLIENTPICK_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(CLIENTPICK_MODULEDIR \"${CLIENTPICK_INSTALL_MODULEDIR}\")
  set(CLIENTPICK_SYSCONFDIR \"${CLIENTPICK_SYSCONFDIR}\")
  set(CLIENTPICK_DESKDIR \"${CLIENTPICK_DESKDIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/ClientPickInstalledFiles.cmake)

# Man pages go out compressed, as Debian wants them.
find_program(CLIENTPICK_GZIP gzip REQUIRED)
set(pages)
foreach(page clientpick-server.1 clientpick-host.1 clientpick-demo-db.1)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/man
    COMMAND ${CLIENTPICK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/man/${page} > ${PROJECT_BINARY_DIR}/packaging/man/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page}
    VERBATIM)
  list(APPEND pages ${PROJECT_BINARY_DIR}/packaging/man/${page}.gz)
endforeach()
add_custom_target(clientpick-man-pages ALL DEPENDS ${pages})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/server.conf DESTINATION ${CLIENTPICK_SYSCONFDIR}/clientpick)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/clientpick-server.logrotate
  DESTINATION ${CLIENTPICK_SYSCONFDIR}/logrotate.d RENAME clientpick-server)
install(FILES
    ${PROJECT_SOURCE_DIR}/packaging/haproxy.cfg
    ${PROJECT_SOURCE_DIR}/packaging/nginx.conf
    ${PROJECT_SOURCE_DIR}/packaging/clientpick-503.http
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/clientpick/examples)
