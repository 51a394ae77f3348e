#include "gui/vxapplicationutils.h"

#include <QApplication>
#include <QTextStream>

using Vexmor::VxpGui::VxApplicationUtils;

int main(int argc, char** argv)
{
    VxApplicationUtils::initApplicationInfo(QStringLiteral("Vexmor Programmer"), 4, 2, 0, 999);
    QApplication app(argc, argv);
    QTextStream(stderr) << QCoreApplication::applicationName() << " " << QCoreApplication::applicationVersion()
                        << ": the main window is not part of this build yet.\n";
    return 0;
}
