# The Debian package: `make package` -> build/clientpick_VERSION_ARCH.deb.
# Installable with `apt-get install ./build/clientpick_*.deb`, which pulls in the runtime libraries
# that dpkg-shlibdeps finds (Qt 6 widgets, the Firebird client, cpp-httplib, msgpack needs none) and
# the embedded Firebird engine, which is loaded at run time and so invisible to dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clientpick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ClientPick maintainers <clientpick@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modal customer search dialog for business applications")
set(CPACK_PACKAGE_DESCRIPTION
  "A shared library that gives a host application a modal customer search dialog, its provider
module over Firebird, the clientpick-server application server, a sample host and a demo
database tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time: the engine for embedded databases, adduser for the postinst.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, adduser")
# Without a CJK font every caption and name of the dialog renders as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server, haproxy | nginx")
# The programs carry no build-tree RPATH once installed; dpkg-shlibdeps must not look there either.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)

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
