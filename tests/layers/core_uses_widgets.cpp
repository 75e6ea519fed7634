#include <QtWidgets/QWidget> // a window class in the core layer: must not compile
