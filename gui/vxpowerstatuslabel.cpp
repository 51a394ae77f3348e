// Placeholder until the status labels are built.
#include "gui/vxpowerstatuslabel.h"

namespace Vexmor {
namespace VxpGui {

const QString VxPowerStatusLabel::PoweredMessage = QStringLiteral("Powered: ");
const QString VxPowerStatusLabel::NotPoweredMessage = QStringLiteral("Not Powered");
const QString VxPowerStatusLabel::UnknownMessage = QStringLiteral("--------------");

VxPowerStatusLabel::VxPowerStatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("VxPowerStatusLabel"));
    setPoweredStatus(QString(), Model::PowerStatus::Unknown, 0);
}

void VxPowerStatusLabel::setPoweredStatus(const QString&, Model::PowerStatus status, unsigned int voltage_mv)
{
    if (status == Model::PowerStatus::Powered)
        setText(QStringLiteral("%1 %2 mV").arg(PoweredMessage).arg(voltage_mv));
    else if (status == Model::PowerStatus::NotPowered)
        setText(NotPoweredMessage);
    else
        setText(UnknownMessage);
}

} // namespace VxpGui
} // namespace Vexmor
