// Put first on the include path of the layers below the window, so that any header of
// Qt GUI or Qt Widgets (each includes its module's global header first) fails to compile.
#error "This layer links Qt Core only: no Qt GUI or Qt Widgets header here."
