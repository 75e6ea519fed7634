# The Debian package: `cpack -G DEB` in a Release build folder makes
# tavrena_<version>_<arch>.deb from the install rules. tools/package.sh does the whole run.

set(TAVRENA_PACKAGE_MAINTAINER "Tavrena developers <tavrena@tavrena.cz>"
  CACHE STRING "Maintainer field and changelog signature of the Debian package")

# What the package adds to the programs' install rules: AppStream metainfo, manual pages,
# the copyright file and the changelog. Manual pages and changelog go in compressed with
# gzip -9n (no name, no time stamp), made again whenever their source changes.
set(_pkg_out "${CMAKE_BINARY_DIR}/package")
file(MAKE_DIRECTORY "${_pkg_out}")
configure_file(resources/debian/changelog.in "${_pkg_out}/changelog" @ONLY)
set(_pkg_gzipped "${_pkg_out}/changelog")
foreach(page tavrena.1 tavrena-sim.1)
  configure_file("resources/man/${page}" "${_pkg_out}/${page}" COPYONLY)
  list(APPEND _pkg_gzipped "${_pkg_out}/${page}")
endforeach()
foreach(file IN LISTS _pkg_gzipped)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE _gzip_failed)
  if(_gzip_failed)
    message(FATAL_ERROR "gzip could not compress ${file}")
  endif()
endforeach()

install(FILES resources/cz.tavrena.Tavrena.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${_pkg_out}/tavrena.1.gz" "${_pkg_out}/tavrena-sim.1.gz"
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES resources/debian/copyright "${_pkg_out}/changelog.gz"
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrena)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TAVRENA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scoreboard for two-lane speed climbing")
set(CPACK_PACKAGE_DESCRIPTION
  "Tavrena shows the times of a two-lane speed climbing timing device in huge
digits, read over a serial line or as UDP datagrams on the local network. It
names the device's closed switches, blinks a lane red and sounds a tone while
that lane is in alert, and greys both lanes when the device falls silent.

The package also holds tavrena-sim, which plays a timing device so that the
scoreboard can be rehearsed without one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What no library links to: the Qt platform plugins the window is shown with (X11's in
# qt6-qpa-plugins, Wayland's in qt6-wayland, the console's eglfs in libqt6opengl6) and the
# digits' font, Liberation Sans Narrow.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libqt6opengl6, fonts-liberation")

# A cross build (tools/cross-arm64.sh) packages for the architecture it was built for; the
# dependencies on its libraries come from the sysroot, whose dpkg database the script names
# in DPKG_ADMINDIR.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}"
    "${CMAKE_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()

include(CPack)
