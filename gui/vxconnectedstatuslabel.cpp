// Placeholder until the status labels are built.
#include "gui/vxconnectedstatuslabel.h"

namespace Vexmor {
namespace VxpGui {

const QString VxConnectedStatusLabel::ConnectedStatusMessage = QStringLiteral("Connected");
const QString VxConnectedStatusLabel::NotConnectedStatusMessage = QStringLiteral("Not Connected");

VxConnectedStatusLabel::VxConnectedStatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("ConnectedStatusLabel"));
    setDisconnected();
}

void VxConnectedStatusLabel::setConnected() { setText(ConnectedStatusMessage); }
void VxConnectedStatusLabel::setDisconnected() { setText(NotConnectedStatusMessage); }

} // namespace VxpGui
} // namespace Vexmor
