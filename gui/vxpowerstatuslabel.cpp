/*
 * Shows the target's power state as text on a coloured background in a label of fixed width. The
 * constructor measures that width once and starts in the unknown state; after that, each call of
 * setPoweredStatus replaces both text and style, so nothing of the previous state carries over.
 * The shared texts are kept untranslated and are looked up when used.
 */
#include "gui/vxpowerstatuslabel.h"

#include <QCoreApplication>
#include <QFontMetrics>

namespace Vexmor {
namespace VxpGui {

using Model::PowerStatus;

const QString VxPowerStatusLabel::PoweredMessage = QString::fromLatin1(QT_TRANSLATE_NOOP("QLabel", "Powered: "));
const QString VxPowerStatusLabel::NotPoweredMessage = QString::fromLatin1(QT_TRANSLATE_NOOP("QLabel", "Not Powered"));
const QString VxPowerStatusLabel::UnknownMessage = QStringLiteral("--------------");

namespace {

// Translates at the moment of use: the constants are built during static initialisation, before a
// translator can be installed.
QString translated(const QString& source)
{
    return QCoreApplication::translate("QLabel", source.toLatin1().constData());
}

} // namespace

VxPowerStatusLabel::VxPowerStatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("VxPowerStatusLabel"));
    setAlignment(Qt::AlignCenter);
    // Wide enough for the longest reading, so the status bar does not jump.
    const QString widest = translated(PoweredMessage) + QCoreApplication::translate("QLabel", "0000 mV");
    setFixedWidth(fontMetrics().horizontalAdvance(widest) + 10);
    setPoweredStatus(QString(), PowerStatus::Unknown, 0);
}

void VxPowerStatusLabel::setPoweredStatus(const QString&, PowerStatus status, unsigned int voltage_mv)
{
    switch (status) {
    case PowerStatus::Powered:
        // The untranslated message ends in a space and the pattern adds another, so 3300 gives
        // "Powered:  3300 mV".
        setText(QStringLiteral("%1 %2 mV").arg(translated(PoweredMessage)).arg(voltage_mv));
        setStyleSheet(QStringLiteral(
            "QLabel { border-radius: 1px; color: black; background-color: rgba(0, 200, 0, 170); padding: 2px; }"));
        break;
    case PowerStatus::NotPowered:
        setText(translated(NotPoweredMessage));
        setStyleSheet(QStringLiteral("QLabel { border-radius: 1px; color: white; background-color: #f23629; }"));
        break;
    case PowerStatus::Unknown:
    default:
        setText(UnknownMessage);
        setStyleSheet(QStringLiteral("QLabel { border-radius: 1px; color: black; background-color: transparent; }"));
        break;
    }
}

} // namespace VxpGui
} // namespace Vexmor
