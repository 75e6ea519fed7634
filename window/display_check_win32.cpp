// The display check on Windows: a desktop is always there to open the window on, and the
// Windows platform does not fail for want of one, so there is nothing to check or catch
// before the application object; a session without a screen (a service) is said so after.

#include "window/display_check.h"

namespace tavrena {

QString missingDisplayMessage(const StartOptions& /*options*/) {
    return {};
}

QString noScreenMessage(const StartOptions& /*options*/) {
    return QStringLiteral("tavrena: Windows shows this session no screen to open the window on "
                          "(a service, or a session without a desktop). Start Tavrena from a "
                          "desktop session.\n");
}

void catchDisplayFailure(const StartOptions& /*options*/) {}

void releaseDisplayFailure() {}

} // namespace tavrena
