/*
 * Shows the connection state in a label of constant width, starting as not connected. The texts
 * are stored untranslated and looked up when set.
 */
#include "gui/vxconnectedstatuslabel.h"

#include <QCoreApplication>
#include <QFontMetrics>

namespace Vexmor {
namespace VxpGui {

// QT_TRANSLATE_NOOP only marks the text for translation. This initializer runs during static
// initialization, too early for an installed translator.
const QString VxConnectedStatusLabel::ConnectedStatusMessage =
    QString::fromLatin1(QT_TRANSLATE_NOOP("QLabel", "Connected"));
const QString VxConnectedStatusLabel::NotConnectedStatusMessage =
    QString::fromLatin1(QT_TRANSLATE_NOOP("QLabel", "Not Connected"));

namespace {

// As long as the longest part number the label shows.
const char* const SamplePartNumber = "VX7Q0000BZI-BLF00xx";

QString translated(const QString& source)
{
    return QCoreApplication::translate("QLabel", source.toLatin1().constData());
}

} // namespace

VxConnectedStatusLabel::VxConnectedStatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("ConnectedStatusLabel"));
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    // Fixed from a sample text plus 10 pixels, so that changing texts do not shift the
    // neighbouring widgets.
    setFixedWidth(fontMetrics().horizontalAdvance(QLatin1String(SamplePartNumber)) + 10);
    setDisconnected();
}

void VxConnectedStatusLabel::setConnected()
{
    setText(translated(ConnectedStatusMessage));
}

void VxConnectedStatusLabel::setDisconnected()
{
    setText(translated(NotConnectedStatusMessage));
}

} // namespace VxpGui
} // namespace Vexmor
