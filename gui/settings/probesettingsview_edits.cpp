// The probe settings view: the user's edits and the over-voltage guard.
// Every handler works on the probe it started with and signals last, so a
// listener that rebuilds the view (and replaces the shown probe) cannot make
// it write into another probe.
#include "gui/settings/probesettingsview.h"

#include "model/vxpdeviceconfig.h"

#include <QComboBox>
#include <QDebug>
#include <QMessageBox>
#include <QRadioButton>

namespace Vexmor {
namespace VxpGui {

using Model::InterfaceDesc;
using Model::ProbeItem;
using Model::Target;
using Param = Model::ProbeItem::Param;

namespace {
// Stored as the current architecture when onJtagTargetSelected runs for a button that is no longer
// checked.
const QString NoArchitecture = QStringLiteral("None");
} // namespace

void ProbeSettingsView::onInterfaceChosen(const QString& text)
{
    // The local shared pointer keeps the item alive until the emit below has returned, even if a
    // listener drops every other reference to it.
    const QSharedPointer<ProbeItem> shown = probe;
    if (!shown)
        return;
    shown->setParam(Param::CurrentInterface, text);
    shown->modified = true;
    emit interfaceChanged(shown, text);
}

void ProbeSettingsView::onFrequencyChosen(const QString& text)
{
    const QSharedPointer<ProbeItem> shown = probe;
    if (!shown)
        return;
    // The interface current now, which a queued interface change may have moved.
    const InterfaceDesc::Type type = InterfaceDesc::getType(shown->getParam(Param::CurrentInterface).toString());
    bool ok = false;
    // toUInt takes a plain decimal number: "1000" gives 1000, while an empty text, a negative
    // number or one with a unit behind it leaves ok false and nothing is stored.
    const uint khz = text.toUInt(&ok);
    if (!ok || type == InterfaceDesc::None) {
        qWarning() << Tag << "Clock" << text << "is not stored: no current interface or not a number";
        return;
    }
    // The clock is handed over together with the interface type, which is why it is refused above
    // while there is no current interface.
    shown->setParam(Param::CurrentFrequency, khz, type);
    shown->modified = true;
}

void ProbeSettingsView::onResetTypeChosen(const QString& text)
{
    const QSharedPointer<ProbeItem> shown = probe;
    if (!shown)
        return;
    shown->setParam(Param::CurrentResetType, text);
    shown->modified = true;
}

void ProbeSettingsView::onSFlashRestrictionChosen(int index)
{
    const QSharedPointer<ProbeItem> shown = probe;
    // sender() is null when the method is called directly instead of through a signal, and a combo
    // box reports index -1 when it has no current entry; in both cases nothing is stored.
    const auto* combo = qobject_cast<const QComboBox*>(sender());
    if (!shown || !combo || index < 0)
        return;
    // Afresh: the current architecture may have changed since the row was built.
    const QSharedPointer<Target> target = shown->getCurrentTarget();
    if (!target->hasParam(Target::Param::SFlashRestriction)) {
        // The probe's settings record holds only the parameters a target
        // has; an added one would be read onto the wrong parameters later.
        qWarning() << Tag << "Target" << target->archName
                   << "has no system-flash restriction; the choice is not stored";
        return;
    }
    // An entry that carries data gives its level directly. One without data is looked up by its
    // visible text among the descriptions for the target's architecture.
    const QVariant data = combo->itemData(index);
    const uint level = data.isValid() ? data.toUInt()
                                      : Model::VxpDeviceConfig::instance()->getSFlashRestrictionByDesc(
                                            target->archName, combo->itemText(index));
    // The level belongs to the target and not to the probe item, so it is the target's modified
    // flag that has to be set.
    target->setParam(Target::Param::SFlashRestriction, level);
    target->modified = true;
}

void ProbeSettingsView::onVoltageChanged(QString value)
{
    // The path is: find the millivolts, ask if the guard does not allow them, store them, refresh
    // the shown combo box, then signal. Each early return leaves the stored voltage as it was.
    qDebug() << "onVoltageChanged():" << value;
    const QSharedPointer<ProbeItem> shown = probe;
    if (!shown)
        return;
    // A QPointer, because the question below can let the combo box be deleted; the later checks of
    // combo then see null instead of a dangling pointer. Without a combo box as sender, the view's
    // own one is used.
    QPointer<QComboBox> combo = qobject_cast<QComboBox*>(sender());
    if (!combo)
        combo = m_voltage_combo_p;

    // The entry's millivolts decide; its text only shows them.
    uint mv = 0;
    const int index = combo ? combo->findText(value) : -1;
    // findText gives -1 for a text that is not in the list. Such a text, or an entry without data,
    // is parsed by the guard instead, and mv counts only if that succeeds.
    if (index >= 0 && combo->itemData(index).isValid()) {
        mv = combo->itemData(index).toUInt();
    } else if (!VoltageGuard::parseVoltageText(value, &mv)) {
        qWarning() << Tag << "Not a voltage:" << value;
        // The stored voltage has not changed, so the editor is set back to it rather than left
        // showing the unusable text.
        if (combo)
            showCurrentVoltage(combo);
        return;
    }

    if (!isVoltageAllowed(*shown, mv)) {
        const bool confirmed = askOverVoltage(*shown, mv);
        // The question runs an event loop of its own: the view may show
        // another probe by now, or have rebuilt its editors.
        if (probe != shown) {
            // Even a confirmed voltage is dropped here: the answer was given for the probe that
            // was shown before, and writing or signalling it now would concern a probe the user no
            // longer sees.
            qInfo().noquote() << Tag
                              << QStringLiteral("The shown probe changed during the over-voltage question; %1 V is "
                                                "not applied")
                                     .arg(voltageText(mv));
            return;
        }
        if (!confirmed) {
            qInfo().noquote() << Tag
                              << QStringLiteral("Voltage %1 V refused; the voltage stays at %2 V")
                                     .arg(voltageText(mv), voltageText(shown->getParam(Param::CurrentVoltage).toUInt()));
            // The editors may have been rebuilt for the same probe during the question, so the
            // sender and the view's present combo box can be two different widgets. Both have to
            // return to the stored voltage.
            if (combo)
                showCurrentVoltage(combo);
            if (m_voltage_combo_p)
                showCurrentVoltage(m_voltage_combo_p);
            return;
        }
    }

    shown->setParam(Param::CurrentVoltage, mv);
    shown->modified = true;
    // Done after the new value is stored, since the combo box is refreshed from the current
    // voltage and not from mv.
    if (m_voltage_combo_p)
        showCurrentVoltage(m_voltage_combo_p);
    emit voltageUpdated(mv);
}

void ProbeSettingsView::onJtagTargetSelected()
{
    qDebug() << "onJtagTargetSelected()";
    const QSharedPointer<ProbeItem> shown = probe;
    const auto* button = qobject_cast<const QRadioButton*>(sender());
    if (!shown || !button)
        return;
    // Set only when the architecture is changed. Choosing another device of the same architecture
    // updates the index and the modified flag but does not announce a new chain configuration.
    bool configured = false;
    if (button->isChecked()) {
        const QString name = button->property(TargetNameProperty).toString();
        if (shown->getCurrentTargetArch() != name) {
            shown->setCurrentTargetArch(name);
            configured = true;
        }
        shown->setCurrJtagTargetIndex(button->property(TargetIndexProperty).toInt());
    } else {
        // The architecture and the index are cleared together, with -1 standing for no device in
        // the chain, so that neither is left pointing at the earlier choice.
        shown->setCurrentTargetArch(NoArchitecture);
        shown->setCurrJtagTargetIndex(-1);
        configured = true;
    }
    shown->modified = true;
    if (configured)
        emit jtagChainConfigured(shown);
}

void ProbeSettingsView::onItemExpanded(QTreeWidgetItem* item)
{
    // Rows also expand and collapse while the tree is being rebuilt. Those changes are not the
    // user's and must not be stored on the probe or refit the dock.
    if (m_rebuilding)
        return;
    if (item == m_jtag_chain_row_p)
        setJtagChainExpanded(true);
    onExpandCollapsed();
}

void ProbeSettingsView::onItemCollapsed(QTreeWidgetItem* item)
{
    if (m_rebuilding)
        return;
    if (item == m_jtag_chain_row_p)
        setJtagChainExpanded(false);
    onExpandCollapsed();
}

void ProbeSettingsView::setJtagChainExpanded(bool expanded)
{
    // Called only for the JTAG chain row, from the two handlers above; the state is kept on the
    // probe, so it goes with that probe and not with the view.
    if (!probe)
        return;
    probe->setParam(Param::JtagChainExpanded, expanded);
    probe->modified = true;
}

bool ProbeSettingsView::isVoltageAllowed(const ProbeItem& p, uint mv) const
{
    return m_voltage_guard.isVoltageAllowed(p, mv);
}

bool ProbeSettingsView::askOverVoltage(const ProbeItem& p, uint mv)
{
    // Taken now: the caller's probe may be gone when the question returns.
    const QString probeName = p.uniqueName();
    const QString architecture = p.getCurrentTargetArch();
    const QString volts = voltageText(mv);
    qInfo().noquote() << Tag
                      << QStringLiteral("Asking before applying %1 V to %2 (%3 allows at most %4 V)")
                             .arg(volts, probeName, architecture, voltageText(VoltageGuard::maximumFor(p)));

    // With the parent widget as owner, the box does not disappear merely because this view is
    // deleted.
    QWidget* owner = parentWidget() ? parentWidget() : this;
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Warning, tr("Warning"),
        tr("<p>Voltage is set to %1 V.<p>You must be aware that the following Tolva device should not be powered "
           "or programmed at %1 V.<p>Doing so will cause damage to the devices: VX7Q6xxx, and others")
            .arg(volts),
        QMessageBox::Ok | QMessageBox::Cancel, owner);
    box->setObjectName(QStringLiteral("m_over_voltage_box"));
    // Enter and Escape both end in Cancel, so raising the voltage takes a deliberate choice of OK.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    const int answer = box->exec();
    // Gone already when its owner was destroyed while it was open.
    delete box;

    if (answer != QMessageBox::Ok) {
        qInfo().noquote() << Tag << QStringLiteral("%1 V was not confirmed for %2").arg(volts, probeName);
        return false;
    }
    // The consent is recorded for this probe name, architecture and voltage together, and before
    // the caller checks whether the probe is still shown.
    m_voltage_guard.accept(probeName, architecture, mv);
    qInfo().noquote() << Tag << QStringLiteral("%1 V confirmed for %2 (%3)").arg(volts, probeName, architecture);
    return true;
}

uint ProbeSettingsView::highestSafeVoltage(const ProbeItem& p) const
{
    return VoltageGuard::highestSafeVoltage(p);
}

QString ProbeSettingsView::voltageText(uint mv)
{
    return VoltageGuard::voltageText(mv);
}

} // namespace VxpGui
} // namespace Vexmor
