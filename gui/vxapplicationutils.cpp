/*
 * Gives Qt the application's names and version, which a default-constructed QSettings uses to find
 * its storage.
 */
#include "gui/vxapplicationutils.h"

#include <QApplication>
#include <QGuiApplication>

namespace Vexmor {
namespace VxpGui {

const QString VxApplicationUtils::OrganizationName = QStringLiteral("Vexmor");
const QString VxApplicationUtils::OrganizationDomain = QStringLiteral("vexmor.example");

void VxApplicationUtils::initApplicationInfo(const QString& displayName, int major, int minor, int patch, int build)
{
    QGuiApplication::setApplicationDisplayName(displayName);
    // Version 3.0.2 build 15 gives the name "Vexmor Programmer 3.0", so patches and builds of 3.0
    // share their settings.
    QCoreApplication::setApplicationName(QStringLiteral("Vexmor Programmer %1.%2").arg(major).arg(minor));
    QCoreApplication::setOrganizationName(OrganizationName);
    QCoreApplication::setApplicationVersion(
        QApplication::translate("QApplication", "%1.%2.%3 build %4").arg(major).arg(minor).arg(patch).arg(build));
    QCoreApplication::setOrganizationDomain(OrganizationDomain);
}

} // namespace VxpGui
} // namespace Vexmor
