# The Debian package: `make package` -> build/clientpick_VERSION_ARCH.deb.
# Installable with `apt-get install ./build/clientpick_*.deb`, which pulls in the runtime libraries
# that dpkg-shlibdeps finds (Qt 6 widgets, the Firebird client, cpp-httplib, msgpack needs none) and
# the embedded Firebird engine, which is loaded at run time and so invisible to dpkg-shlibdeps.
# CLIENTPICK_PACKAGE_VERSION gives the package another version than the project's, such as a second
# one to upgrade to (make deploy-check builds 0.1.0 and 0.1.1 from the same sources).
set(CLIENTPICK_PACKAGE_VERSION ${PROJECT_VERSION} CACHE STRING "Version of the Debian package")
set(CLIENTPICK_MAINTAINER "ClientPick maintainers <maintainers@clientpick.example.com>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clientpick)
set(CPACK_PACKAGE_VERSION ${CLIENTPICK_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${CLIENTPICK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modal customer search dialog for business applications")
set(CPACK_PACKAGE_DESCRIPTION
  "A shared library that gives a host application a modal customer search
dialog, its provider module over Firebird, the clientpick-server
application server, a sample host and a demo database tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time: the engine for embedded databases; adduser for the postinst; the postinst's
# and prerm's service handling comes from init-system-helpers.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, adduser, init-system-helpers (>= 1.54~)")
# Without a CJK font every caption and name of the dialog renders as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server, haproxy | nginx, logrotate")
# The programs carry no build-tree RPATH once installed; dpkg-shlibdeps must not look there either.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)

# /usr/share/doc/clientpick: the copyright file and the changelog, compressed. The changelog is
# packaging/debian/changelog, with an entry in front for a package version that it does not list.
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog)
if(NOT changelog MATCHES "^clientpick \\(${CLIENTPICK_PACKAGE_VERSION}\\)")
  string(TIMESTAMP built "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(PREPEND changelog "clientpick (${CLIENTPICK_PACKAGE_VERSION}) unstable; urgency=medium

  * Built from the sources of ${PROJECT_VERSION}.

 -- ${CLIENTPICK_MAINTAINER}  ${built}

")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/packaging/debian/changelog.new "${changelog}")
file(COPY_FILE ${PROJECT_BINARY_DIR}/packaging/debian/changelog.new ${PROJECT_BINARY_DIR}/packaging/debian/changelog
  ONLY_IF_DIFFERENT)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/debian/changelog.gz
  COMMAND ${CLIENTPICK_GZIP} -9nc ${PROJECT_BINARY_DIR}/packaging/debian/changelog
    > ${PROJECT_BINARY_DIR}/packaging/debian/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(clientpick-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_BINARY_DIR}/packaging/debian/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/clientpick)

configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postinst.in ${PROJECT_BINARY_DIR}/packaging/debian/postinst @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postrm.in ${PROJECT_BINARY_DIR}/packaging/debian/postrm @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/prerm.in ${PROJECT_BINARY_DIR}/packaging/debian/prerm @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/conffiles.in ${PROJECT_BINARY_DIR}/packaging/debian/conffiles @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/packaging/debian/postinst
  ${PROJECT_BINARY_DIR}/packaging/debian/prerm
  ${PROJECT_BINARY_DIR}/packaging/debian/postrm
  ${PROJECT_BINARY_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

include(CPack)
