#pragma once

#include "model/vxcommontypes.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStatusBar>
#include <QString>

class QTimer;

namespace Vexmor {
namespace VxpGui {

// The status bar's message label: shows the program's status messages one
// after another, each in the style of its type and for its own duration.
// A timed message holds later ones back in arrival order; while the status
// bar shows a status tip the label stays blank and the message waits.
class VxStatusLabel : public QLabel
{
    Q_OBJECT

public:
    VxStatusLabel(QStatusBar* bar, QWidget* parent = nullptr);
    ~VxStatusLabel() override;

    // The message last taken from the queue.
    QString currentText() const { return m_current_text; }
    Vexmor::Model::StatusType currentType() const { return m_current_type; }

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
    struct Entry
    {
        Vexmor::Model::StatusType type;
        QString text;
        int duration;
    };

    void onTimedMessageExpired();
    bool statusTipShown() const;

    QPointer<QStatusBar> m_bar;
    QList<Entry> m_queue;
    QString m_current_text;
    Vexmor::Model::StatusType m_current_type = Vexmor::Model::StatusType::Normal;
    // Not 0 exactly while a timed message is on display.
    int m_running_duration = 0;
    QTimer* m_timer_p;
};

} // namespace VxpGui
} // namespace Vexmor
