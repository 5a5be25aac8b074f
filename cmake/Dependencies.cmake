# Every library Quillet links, gathered into one interface target (quillet_deps).
# All of them come from Debian packages installed by scripts/setup.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Cups REQUIRED)

pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(ESPEAKNG REQUIRED IMPORTED_TARGET espeak-ng)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(POPPLERCPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# MIT Kerberos: tickets from the entered password, SPNEGO tokens for NAV's Negotiate.
pkg_check_modules(KRB5 REQUIRED IMPORTED_TARGET krb5-gssapi krb5)
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)

find_path(MUSTACHE_INCLUDE_DIR kainjow/mustache.hpp REQUIRED)

find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)
find_library(HPDF_LIBRARY hpdf REQUIRED)
add_library(hpdf::hpdf UNKNOWN IMPORTED)
set_target_properties(hpdf::hpdf PROPERTIES
  IMPORTED_LOCATION ${HPDF_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${HPDF_INCLUDE_DIR})

add_library(quillet_deps INTERFACE)
target_include_directories(quillet_deps SYSTEM INTERFACE ${MUSTACHE_INCLUDE_DIR})
target_compile_definitions(quillet_deps INTERFACE BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(quillet_deps INTERFACE
  Threads::Threads Boost::headers CURL::libcurl OpenSSL::SSL OpenSSL::Crypto pugixml::pugixml nlohmann_json::nlohmann_json
  Cups::Cups hpdf::hpdf
  PkgConfig::QRCODEGEN PkgConfig::TURBOJPEG PkgConfig::ESPEAKNG PkgConfig::SOXR
  PkgConfig::POPPLERCPP PkgConfig::LIBSYSTEMD PkgConfig::KRB5 PkgConfig::HIREDIS)
