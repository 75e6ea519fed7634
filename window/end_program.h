#pragma once
// The end of the program asked for from outside, shared by the systems' ways of asking.

class QWidget;

namespace tavrena {

// Until `window` has closed: every open dialog answered as Return would, then one close
// request (the window may take a quit interval to let its link go); then the whole
// program ends with exit code 0. Later calls do nothing.
void endProgram(QWidget& window);

} // namespace tavrena
