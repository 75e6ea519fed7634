#include <QColor> // a Qt GUI class in the core layer: must not compile
