#include "backend/vxpoocdproxymodel.h"
#include "bridge/vxbridgemodel.h"
#include "gui/mainwindow.h"
#include "gui/vxapplicationutils.h"
#include "gui/vxlogredirection.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxcontroller.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QSharedPointer>
#include <QTimer>

#include <cstring>

using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::Model::VxController;
using Vexmor::VxBridgeModel::VxBridgeModel;
using Vexmor::VxpGui::MainWindow;
using Vexmor::VxpGui::VxApplicationUtils;
using Vexmor::VxpModel::IVxpModelApi;
using Vexmor::VxpModel::VxpOocdProxyModel;

namespace {

const char* const RedirectLogsOption = "--redirect-logs";
// Closes the window as soon as the event loop runs, through the window's own
// close; the start-up tests use it to see a whole run end.
const char* const ExitAfterStartVariable = "VXP_EXIT_AFTER_START";

} // namespace

int main(int argc, char** argv)
{
    Vexmor::VxpGui::keepDebugOffTheConsole();
    try {
        qDebug() << ">> main()";
        VxApplicationUtils::initApplicationInfo(QStringLiteral("Vexmor Programmer"), 4, 2, 0, 999);
        // Qt takes its own options out of argc and argv here.
        QApplication app(argc, argv);
        qDebug() << "main(): basic initialization done";

        if (argc > 1 && std::strcmp(argv[1], RedirectLogsOption) == 0) {
            const QString path = argc > 2 ? QFile::decodeName(argv[2]) : Vexmor::VxpGui::defaultLogFilePath();
            // Said on the console, where the user looks for it.
            qInfo() << "main(): Redirecting logs to the file:" << path;
            Vexmor::VxpGui::installLogRedirection(path);
        }

        VxController controller;
        ProgrammerOptionsModel options;
        const auto backend = QSharedPointer<VxpOocdProxyModel>::create(options);
        auto bridge = QSharedPointer<VxBridgeModel>::create();
        int result = 0;
        {
            MainWindow window(backend.staticCast<IVxpModelApi>(), bridge, options, controller);
            qDebug() << "main(): MainWindow object created";
            window.show();
            if (!qEnvironmentVariableIsEmpty(ExitAfterStartVariable))
                QTimer::singleShot(0, &window, &QWidget::close);
            result = app.exec();
            qDebug() << "<< main()";
        }
        bridge.reset();
        return result;
    } catch (...) {
        qCritical() << "main(): QApplication failed with unhandled exception";
        return -1;
    }
}
