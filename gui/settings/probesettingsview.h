#pragma once

#include "model/probeitem.h"

#include <QSharedPointer>
#include <QString>
#include <QTreeWidget>

namespace Vexmor {
namespace VxpGui {

// The lower tree of the settings dock: the current probe's interface, JTAG
// chain target, clock, output voltage, reset type and system-flash
// restriction. Every edit is written at once into the shown probe (the very
// object the main window's probe list holds) or its current target.
class ProbeSettingsView : public QTreeWidget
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static const QString InterfaceSetting;
    static const QString JtagChainSetting;
    static const QString FrequencySetting;
    static const QString VoltageSetting;
    static const QString ResetTypeSetting;
    static const QString SFlashRestrictionsSetting;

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

private:
    QSharedPointer<Vexmor::Model::ProbeItem> probe;
    QWidget* sibling = nullptr;
};

} // namespace VxpGui
} // namespace Vexmor
