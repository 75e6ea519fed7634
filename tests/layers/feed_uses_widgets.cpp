#include <QtWidgets/QWidget> // a window class in the feed layer: must not compile
