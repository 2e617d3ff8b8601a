# The third-party libraries, as Debian 12 packages them (scripts/install-deps.sh installs them).
# Each becomes one imported target that the folders link:
#   msgpackc-cxx        MessagePack (header-only)
#   PkgConfig::HTTPLIB  cpp-httplib, built with OpenSSL
#   PkgConfig::ZSTD     zstd, an answer's content coding; ZLIB::ZLIB for gzip
#   Boost::headers      Boost (header-only: Beast's HTTP parser)
#   ClientPick::Firebird  the Firebird client library and its C++ interface (firebird/Interface.h)
#   Qt6::Widgets, Qt6::Test

find_package(msgpack-cxx CONFIG QUIET)
if(NOT TARGET msgpackc-cxx)
  find_package(msgpack REQUIRED CONFIG PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/msgpackc-cxx)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(ZLIB REQUIRED)

find_package(Boost 1.74 REQUIRED CONFIG)

find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
find_library(FIREBIRD_CLIENT_LIBRARY NAMES fbclient REQUIRED)
if(NOT TARGET ClientPick::Firebird)
  add_library(ClientPick::Firebird UNKNOWN IMPORTED)
  set_target_properties(ClientPick::Firebird PROPERTIES
    IMPORTED_LOCATION ${FIREBIRD_CLIENT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${FIREBIRD_INCLUDE_DIR})
endif()

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
