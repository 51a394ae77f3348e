#pragma once

#include "model/vxcommontypes.h"

#include <QLabel>
#include <QStatusBar>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// The status bar's message label: shows the program's status messages one
// after another, each in the style of its type and for its own duration.
class VxStatusLabel : public QLabel
{
    Q_OBJECT

public:
    VxStatusLabel(QStatusBar* bar, QWidget* parent = nullptr);
    ~VxStatusLabel() override;

public slots:
    // 0 ms keeps the message until the next one.
    void setStatusMessage(Vexmor::Model::StatusType type, QString msg, int duration = 0);
    void onStatusTipMessageChanged(QString text);
    void setStyle(Vexmor::Model::StatusType type);

signals:
    void showMessageFromQueue();

private slots:
    void onShowMessageFromQueue();

private:
    QStatusBar* m_bar;
};

} // namespace VxpGui
} // namespace Vexmor
