// Probe firmware upgrades: the queue of recommended upgrades, served one at a
// time in the chosen upgrade mode, and the Upgrade Firmware action.
#include "gui/mainwindow.h"

#include "gui/ui_mainwindow.h"

#include <QDebug>
#include <QPushButton>

namespace Vexmor {
namespace VxpGui {

using Model::ProgrammerOptionsModel;

bool MainWindow::isUpgradeAllowed() const
{
    // An upgrade takes the probe away: never while a target is connected,
    // a connect is under way or an operation runs.
    return (m_state == State::NotConnected || m_state == State::NoProbesDetected) && !m_connect_pending;
}

void MainWindow::requestUpgradeSoon()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_upgrade_queue.isEmpty())
                emit requestUpgardeFW();
        },
        Qt::QueuedConnection);
}

void MainWindow::closeUpgradePopup()
{
    if (!m_upgrade_popup_p)
        return;
    // Its modal run, if any, returns without a clicked button; the box goes
    // once that run has ended.
    QMessageBox* popup = m_upgrade_popup_p.data();
    m_upgrade_popup_p.clear();
    popup->done(QMessageBox::Cancel);
    popup->deleteLater();
}

void MainWindow::onUpgradeFirmwareRequested()
{
    qDebug() << Tag << ">> onUpgradeFirmwareRequested()";
    // An upgrade under way, or one that waits for its probe, keeps the queue waiting.
    if (m_state == State::UpgradeInProgress || m_state == State::UpgradeFinished || m_upgrade_queue.isEmpty())
        return;
    const QString mode = m_options_model.getUpgradeFwMode();
    if (mode == ProgrammerOptionsModel::UpgradeFwModeAuto) {
        if (isUpgradeAllowed())
            m_controller.execute(m_upgrade_queue.dequeue());
    } else if (mode == ProgrammerOptionsModel::UpgradeFwModeShowPopup) {
        if (m_upgrade_popup_p && m_upgrade_popup_p->isVisible())
            return;
        const QSharedPointer<UpgradeQueue::Command> command = m_upgrade_queue.dequeue();
        const QString device = command->getDeviceName();
        qDebug().noquote() << Tag << "showing upgrade FW dialog for probe: " + device;
        closeUpgradePopup();
        auto* popup = new QMessageBox(QMessageBox::Warning, tr("Warning"), ProgrammerOutOfDateMessage.arg(device),
                                      QMessageBox::Ok, this);
        popup->setObjectName(QStringLiteral("m_upgrade_popup_p"));
        popup->setProperty("devname", device);
        QPushButton* upgrade = popup->addButton(tr("Upgrade Firmware"), QMessageBox::ActionRole);
        upgrade->setObjectName(QStringLiteral("m_upgrade_button_p"));
        upgrade->setEnabled(isUpgradeAllowed());
        m_upgrade_popup_p = popup;
        const QPointer<QMessageBox> shown(popup);
        const QPointer<QPushButton> button(upgrade);
        popup->exec();
        const bool chosen = shown && button && shown->clickedButton() == button.data();
        if (shown) {
            if (m_upgrade_popup_p == shown)
                m_upgrade_popup_p.clear();
            shown->deleteLater();
        }
        // The window may have moved on while the box was up.
        if (chosen && isUpgradeAllowed()) {
            m_controller.execute(command);
        } else if (!m_upgrade_queue.isEmpty()) {
            emit requestUpgardeFW();
        }
    } else {
        m_upgrade_queue.dequeue();
    }
    qDebug() << Tag << "<< onUpgradeFirmwareRequested()";
}

void MainWindow::onActionUpgradeFirmwareTriggered()
{
    if (!isUpgradeAllowed())
        return;
    UpgradeQueue::Command upgrade(m_bridge_model_p, getCurrentProbe()->name);
    m_controller.execute(&upgrade);
}

} // namespace VxpGui
} // namespace Vexmor
