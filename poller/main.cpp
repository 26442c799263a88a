#include "ProgramFolder.h"
#include "TFMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TFMain window(ProgramFolder(app.arguments()));
    window.show();
    return app.exec();
}
