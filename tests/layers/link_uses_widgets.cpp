#include <QtWidgets/QWidget> // a window class in the link layer: must not compile
