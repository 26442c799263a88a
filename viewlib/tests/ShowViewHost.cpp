// A caller of the viewer library for its test: loads the library by file
// name and calls _ShowView, as the poller does.
//   vg_show_view_host LIBRARY [--home DIR]
#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLibrary library(app.arguments().value(1));
    auto showView = reinterpret_cast<void (*)()>(library.resolve("_ShowView"));
    if (!showView) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 2;
    }
    showView();
    return 0;
}
