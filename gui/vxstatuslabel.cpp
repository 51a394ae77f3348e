// Placeholder until the status labels are built: the last message wins.
#include "gui/vxstatuslabel.h"

namespace Vexmor {
namespace VxpGui {

VxStatusLabel::VxStatusLabel(QStatusBar* bar, QWidget* parent)
    : QLabel(parent)
    , m_bar(bar)
{
    setObjectName(QStringLiteral("VxStatusLabel"));
}

VxStatusLabel::~VxStatusLabel() = default;

void VxStatusLabel::setStatusMessage(Model::StatusType type, QString msg, int)
{
    setText(msg);
    setStyle(type);
}

void VxStatusLabel::onStatusTipMessageChanged(QString) {}
void VxStatusLabel::setStyle(Model::StatusType) {}
void VxStatusLabel::onShowMessageFromQueue() {}

} // namespace VxpGui
} // namespace Vexmor
