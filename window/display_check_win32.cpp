// The display check on Windows: a desktop is always there to open the window on, and the
// Windows platform does not fail for want of one, so there is nothing to check or catch.

#include "window/display_check.h"

namespace tavrena {

QString missingDisplayMessage(int /*argc*/, char** /*argv*/) {
    return {};
}

void catchDisplayFailure() {}

void releaseDisplayFailure() {}

} // namespace tavrena
