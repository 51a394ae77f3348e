#pragma once

#include "gui/settings/settingstreewidget.h"
#include "gui/settings/voltageguard.h"
#include "model/probeitem.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class QComboBox;
class QRadioButton;

namespace Vexmor {
namespace VxpGui {

class SettingsComboBox;

// The lower tree of the settings dock: the current probe's interface, JTAG
// chain target, clock, output voltage, reset type and system-flash
// restriction. Every edit is written at once into the shown probe (the very
// object the main window's probe list holds) or its current target.
class ProbeSettingsView : public SettingsTreeWidget
{
    Q_OBJECT

public:
    explicit ProbeSettingsView(QWidget* parent = nullptr);
    ~ProbeSettingsView() override;

    // Stores the probe (never null) and rebuilds every row.
    void setProbe(QSharedPointer<Vexmor::Model::ProbeItem> probe);
    // The other tree of the settings dock, whose height counts when the dock is fitted.
    void setSibling(QWidget* sibling);
    bool isUserInputValid() const;

    // The over-voltage guard, shared with the main window, which applies a
    // probe's stored voltage on its own (state entry, platform change).
    // A voltage is allowed when it does not exceed the maximum of the probe's
    // current architecture, or when the user confirmed exactly this voltage
    // for this probe and architecture in this run.
    bool isVoltageAllowed(const Vexmor::Model::ProbeItem& probe, uint mv) const;
    // Asks with the modal over-voltage warning; an Ok is remembered for the
    // probe, its architecture and the voltage. Returns whether Ok was chosen.
    bool askOverVoltage(const Vexmor::Model::ProbeItem& probe, uint mv);
    // The highest voltage the probe offers that does not exceed the maximum
    // of its current architecture; 0 when it offers none.
    uint highestSafeVoltage(const Vexmor::Model::ProbeItem& probe) const;
    // The text a voltage entry shows for mv millivolts.
    static QString voltageText(uint mv);

    // Row labels, which are also the rows' keys.
    static const QString InterfaceSetting;
    static const QString JtagChainSetting;
    static const QString FrequencySetting;
    static const QString VoltageSetting;
    static const QString ResetTypeSetting;
    static const QString SFlashRestrictionsSetting;

    // Object names of the editors.
    static const QString InterfaceComboName;
    static const QString FrequencyComboName;
    static const QString VoltageComboName;
    static const QString ResetTypeComboName;
    static const QString SFlashRestrictionsComboName;
    static const QString JtagChainLabelName;
    // Followed by the chain target's index.
    static const QString JtagTargetButtonPrefix;

    static const QString Tag;

signals:
    void voltageUpdated(uint mv);
    // The probe travels as a shared pointer: the window receives these
    // queued, and a removal in between must not leave it dangling.
    void interfaceChanged(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString selected_hw_iface);
    void jtagChainConfigured(QSharedPointer<Vexmor::Model::ProbeItem> probe_p);
    void initiateJtagScanChain(QString unique_devname);

public slots:
    void onExpandCollapsed();
    void onJtagTargetSelected();
    void onVoltageChanged(QString value);

private slots:
    void onInterfaceChosen(const QString& text);
    void onFrequencyChosen(const QString& text);
    void onResetTypeChosen(const QString& text);
    void onSFlashRestrictionChosen(int index);
    void onItemExpanded(QTreeWidgetItem* item);
    void onItemCollapsed(QTreeWidgetItem* item);
    void onHeaderGeometriesChanged();

private:
    void discardRows();
    QTreeWidgetItem* addRow(const QString& label, QTreeWidgetItem* parent = nullptr);
    SettingsComboBox* newComboBox(const QString& objectName);
    void addInterfaceRow(const Vexmor::Model::InterfaceDesc& current);
    void addJtagChainRows(QTreeWidgetItem* interfaceRow);
    void addFrequencyRow(const Vexmor::Model::InterfaceDesc& current);
    void addVoltageRow();
    void addResetTypeRow(const Vexmor::Model::Target& target);
    void addSFlashRestrictionRow(const Vexmor::Model::Target& target);
    // Shows the probe's CurrentVoltage in the voltage combo box: its entry,
    // or no entry when the probe holds no voltage.
    void showCurrentVoltage(QComboBox* combo) const;
    void setJtagChainExpanded(bool expanded);
    // Dynamic properties of the chain targets' radio buttons.
    static constexpr const char* SettingProperty = "setting";
    static constexpr const char* TargetNameProperty = "target_name";
    static constexpr const char* TargetIndexProperty = "target_index";

    QSharedPointer<Vexmor::Model::ProbeItem> probe;
    QWidget* sibling = nullptr;
    int headerHeight = 0;
    QList<QRadioButton*> jtagTargetButtons;

    VoltageGuard m_voltage_guard;
    QPointer<QComboBox> m_voltage_combo_p;
    QTreeWidgetItem* m_jtag_chain_row_p = nullptr;
    // Set while setProbe() builds, so that expanding rows in code is not taken for the user's doing.
    bool m_rebuilding = false;
};

} // namespace VxpGui
} // namespace Vexmor
