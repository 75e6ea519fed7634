#pragma once
// A small VNC viewer for tests: one whole picture of the screen that a program on Qt's VNC
// platform serves. Qt's server sends its pixels in its own 32-bit format whatever a viewer
// asks for (a viewer that asks for another, as vncsnapshot does, shows red and blue
// swapped), so this one asks for the format the server announces and reads that.

#include <QImage>
#include <QString>

namespace tavrena::test {

// The whole screen served on loopback `port`, waiting up to `timeoutMs` for the server to
// listen and answer; a null image, and the reason in `why`, when it did not.
QImage grabVnc(quint16 port, int timeoutMs, QString* why = nullptr);

} // namespace tavrena::test
