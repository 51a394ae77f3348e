/*
 * Queues status messages and shows them one at a time in a label that gives way to status tips.
 * setStatusMessage appends an entry and emits showMessageFromQueue, whose slot takes entries until
 * a timed one starts the single-shot timer; the timeout then releases the queue. The current text
 * and type are stored apart from what the label displays, so a tip can blank the label and the
 * message can return afterwards.
 */
#include "gui/vxstatuslabel.h"

#include <QTimer>

namespace Vexmor {
namespace VxpGui {

using Model::StatusType;

namespace {

QString styleSheetFor(StatusType type)
{
    switch (type) {
    case StatusType::Error:
        return QStringLiteral("QLabel { border-radius: 1px; color: white; background-color: #f23629; padding: 2px; }");
    case StatusType::Warning:
        return QStringLiteral("QLabel { border-radius: 1px; color: black; background-color: yellow; padding: 2px; }");
    case StatusType::Success:
        return QStringLiteral(
            "QLabel { border-radius: 1px; color: black; background-color: rgba(0, 200, 0, 170); padding: 2px; }");
    case StatusType::Normal:
    default:
        return QStringLiteral(
            "QLabel { border-radius: 1px; color: black; background-color: transparent; padding: 2px; }");
    }
}

} // namespace

VxStatusLabel::VxStatusLabel(QStatusBar* bar, QWidget* parent)
    : QLabel(parent)
    , m_bar(bar)
    , m_timer_p(new QTimer(this))
{
    setObjectName(QStringLiteral("VxStatusLabel"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);
    setContentsMargins(4, 0, 0, 0);
    setMinimumWidth(150);
    // Messages carry OpenOCD's and the probe library's words: never read them as markup.
    setTextFormat(Qt::PlainText);

    m_timer_p->setObjectName(QStringLiteral("VxStatusLabelTimer"));
    m_timer_p->setSingleShot(true);
    connect(m_timer_p, &QTimer::timeout, this, &VxStatusLabel::onTimedMessageExpired);
    if (m_bar)
        connect(m_bar, &QStatusBar::messageChanged, this, &VxStatusLabel::onStatusTipMessageChanged);
    connect(this, &VxStatusLabel::showMessageFromQueue, this, &VxStatusLabel::onShowMessageFromQueue);
}

VxStatusLabel::~VxStatusLabel() = default;

void VxStatusLabel::setStatusMessage(StatusType type, QString msg, int duration)
{
    // A negative duration counts as 0; left negative, it would stop the loop in
    // onShowMessageFromQueue as a timed message does.
    m_queue.append(Entry{type, msg, qMax(0, duration)});
    emit showMessageFromQueue();
}

bool VxStatusLabel::statusTipShown() const
{
    return m_bar && !m_bar->currentMessage().isEmpty();
}

// With A (0 ms), B (2000 ms) and C (0 ms) waiting, A gives way to B at once and C stays queued
// until B's timer fires.
void VxStatusLabel::onShowMessageFromQueue()
{
    // Messages that stay until the next one give way at once to the next
    // waiting entry, so a run of them settles on the last; a timed one stops
    // the run until its timer fires.
    while (m_running_duration == 0 && !m_queue.isEmpty()) {
        const Entry entry = m_queue.takeFirst();
        m_current_text = entry.text;
        m_current_type = entry.type;
        // Under a tip only the stored text and type change; the timer below still starts, so a
        // timed message can run out unseen.
        if (!statusTipShown()) {
            setText(m_current_text);
            setStyle(m_current_type);
        }
        m_running_duration = entry.duration;
        if (m_running_duration != 0)
            m_timer_p->start(m_running_duration);
    }
}

void VxStatusLabel::onTimedMessageExpired()
{
    // Reset first, because the slot takes nothing while this is not 0. With nothing waiting, an
    // empty Normal message clears the expired one.
    m_running_duration = 0;
    if (m_queue.isEmpty())
        setStatusMessage(StatusType::Normal, QString(), 0);
    else
        emit showMessageFromQueue();
}

void VxStatusLabel::onStatusTipMessageChanged(QString text)
{
    // An empty text means the tip has gone: the stored message comes back, even one taken from the
    // queue while the tip was up.
    if (!text.isEmpty()) {
        setText(QString());
        setStyle(StatusType::Normal);
    } else {
        setText(m_current_text);
        setStyle(m_current_type);
    }
}

void VxStatusLabel::setStyle(StatusType type)
{
    setStyleSheet(styleSheetFor(type));
}

} // namespace VxpGui
} // namespace Vexmor
