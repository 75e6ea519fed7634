# Cross-builds for 64-bit ARM Debian with Debian's cross compiler, against a sysroot of
# Debian's arm64 packages (tools/cross-arm64.sh makes it and passes its path as
# TAVRENA_SYSROOT). Qt's build tools (moc, rcc, uic) are the machine's own: QT_HOST_PATH.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)

set(TAVRENA_SYSROOT "$ENV{TAVRENA_SYSROOT}" CACHE PATH "Root of the unpacked arm64 packages")
if(NOT IS_DIRECTORY "${TAVRENA_SYSROOT}/usr/lib/${triple}")
  message(FATAL_ERROR "TAVRENA_SYSROOT (\"${TAVRENA_SYSROOT}\") holds no arm64 libraries: "
    "tools/cross-arm64.sh makes the sysroot")
endif()
set(CMAKE_SYSROOT "${TAVRENA_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${TAVRENA_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes the paths they give.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
  "${TAVRENA_SYSROOT}/usr/lib/${triple}/pkgconfig:${TAVRENA_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TAVRENA_SYSROOT}")

set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake CACHE PATH "")

# Programs and tests run under qemu, which loads the arm64 libraries from the sysroot. Qt
# looks for its plugins (the platforms) only beside the program there: it is told where.
# TAVRENA_QEMU_WRAPPER goes first (tools/cross-arm64.sh: qemu_without_pidfd, so that the
# tests can start children).
set(TAVRENA_QEMU_WRAPPER "$ENV{TAVRENA_QEMU_WRAPPER}" CACHE STRING "Command before qemu")
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRENA_QEMU_WRAPPER}
  env "QT_PLUGIN_PATH=${TAVRENA_SYSROOT}/usr/lib/${triple}/qt6/plugins"
  qemu-aarch64-static -L "${TAVRENA_SYSROOT}")
