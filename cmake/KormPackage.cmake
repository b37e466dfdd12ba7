# Packages made by CPack from the install rules: on the host a Debian
# runtime package and its -dev package, on Windows one SDK archive with
# everything the install puts in bin/, include/, lib/ and examples/.
set(CPACK_PACKAGE_NAME kormw32)
set(CPACK_PACKAGE_VENDOR "KORMW32")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  # One archive: the runtime and the development files belong together here.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(KORM_DEB_MAINTAINER "KORMW32 developers <kormw32@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")
set(KORM_DEB_RELEASE 1)
set(KORM_DEB_VERSION ${PROJECT_VERSION}-${KORM_DEB_RELEASE})
set(KORM_DEB_SOURCE kormw32)
set(korm_deb_runtime kormw32)
set(korm_deb_dev kormw32-dev)

# What only the Debian packages carry (each package's copyright, changelog
# and lintian overrides): components that a plain install leaves out.
find_program(KORM_GZIP gzip REQUIRED)
configure_file(packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
execute_process(COMMAND ${KORM_GZIP} -9 -n -f -k ${CMAKE_BINARY_DIR}/debian/changelog.Debian
                COMMAND_ERROR_IS_FATAL ANY)
foreach(kind runtime dev)
  set(package ${korm_deb_${kind}})
  install(FILES packaging/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT Debian_${kind} EXCLUDE_FROM_ALL)
  install(FILES packaging/debian/${kind}.lintian-overrides RENAME ${package}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT Debian_${kind} EXCLUDE_FROM_ALL)
endforeach()

# The settings file where a system keeps it, every setting commented out: a
# conffile, so an upgrade keeps what its owner changed. In the package
# only: a plain install into a prefix never writes /etc.
install(FILES packaging/debian/kormw32x.ini DESTINATION /etc/kormw32 COMPONENT Debian_runtime EXCLUDE_FROM_ALL)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL Runtime Debian_runtime Development Debian_dev)
set(CPACK_COMPONENT_RUNTIME_GROUP runtime)
set(CPACK_COMPONENT_DEBIAN_RUNTIME_GROUP runtime)
set(CPACK_COMPONENT_DEVELOPMENT_GROUP dev)
set(CPACK_COMPONENT_DEBIAN_DEV_GROUP dev)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORM_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORM_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${KORM_DEB_SOURCE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from what the binaries link (libc6, libssl3, libclamav when the
# engine links it...), and a shlibs file so that clients get theirs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${korm_deb_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
# The loader's cache is refreshed by the ldconfig trigger; scripts of our own
# keep CPack from adding ones that run ldconfig themselves.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
    ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"virus-scanning library with a demo engine and a console scanner
KORMW32 is the programming interface of a virus-scanning engine: its
exports open the engine, scan files, keep a checksum file per folder and
walk folder trees with a progress message per file.

This package holds the library, the engine module and kormscan, the
console scanner. The engine scans with ClamAV's installed database where
there is one (libclamav, or a clamd named in /etc/kormw32/kormw32x.ini),
and otherwise with demonstration signatures that find the EICAR test file
only.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${korm_deb_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${korm_deb_runtime} (= ${KORM_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"virus-scanning library - development files
KORMW32 is the programming interface of a virus-scanning engine.

This package holds the headers, the CMake package, the pkg-config file
and an example client.")
include(CPack)
