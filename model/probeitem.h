#pragma once

#include "model/interfacedesc.h"
#include "model/jtagtarget.h"
#include "model/target.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace Vexmor {
namespace Model {

class KitItem;

// One debug probe as a copyable value: its names, debug interfaces, one
// Target per supported architecture and its numbered parameters in three
// maps (general, SWD, JTAG). Copies share their Target objects, so a target
// value set through one copy is seen by all. No lock: copies cross threads by
// value; the one shared current probe needs its users' own hand-over.
class ProbeItem
{
public:
    // Fixed numbers. The map each lives in is noted; "per interface" means
    // the SWD map for SWD and the JTAG map for JTAG.
    enum class Param {
        SerialNumber = 0,            // general, text
        Vid = 1,                     // general, uint
        Pid = 2,                     // general, uint
        SupportedTargets = 3,        // general, text list; ["None"] when none configured
        KitNames = 4,                // general, text list; non-empty makes a kit probe
        CurrentInterface = 5,        // general, text ("SWD" or "JTAG")
        SupportedFrequencies = 6,    // per interface, list of uint (kHz)
        CurrentFrequency = 7,        // per interface, uint (kHz)
        DiscreteVoltages = 8,        // general, list of uint (mV)
        PowerControlEnabled = 9,     // general, bool
        VoltageControlSupported = 10,// general, bool
        CanMeasureVoltage = 11,      // general, bool
        VoltageControlEnabled = 12,  // general, bool
        ContinuousVoltageRange = 13, // general, bool
        MinVoltage = 14,             // general, uint (mV)
        MaxVoltage = 15,             // general, uint (mV)
        CurrentVoltage = 16,         // general, uint (mV)
        UsbLocation = 17,            // general, text
        BaudRate = 18,               // general, uint
        SupportedResetTypes = 19,    // general, text list of ResetType texts
        CurrentResetType = 20,       // general, text
        FwUpgradeRecommended = 21,   // general, bool
        CurrentTargetArch = 22,      // per interface, kept equal in both; text
        JtagChain = 23,              // JTAG, QList<JtagTarget>
        CurrJtagTargetIndex = 24,    // JTAG, int; absent means -1
        JtagChainExpanded = 25,      // general, bool
    };

    using ParamMap = QMap<Param, QVariant>;

    // What the probe bridge fills from the library's device record.
    struct Builder
    {
        QString name;
        QString displayName;
        QString serialNumber;
        quint16 vid = 0;
        quint16 pid = 0;
        bool fwUpgradeRecommended = false;
        QString usbLocation;
        QString productName;
        quint32 baudRate = 0;
        QStringList kitNames;
    };

    // A default probe: empty names, product "None", one plain target "None".
    ProbeItem();
    explicit ProbeItem(const Builder& builder);
    ProbeItem(const ProbeItem&) = default;
    ProbeItem& operator=(const ProbeItem&) = default;
    virtual ~ProbeItem();

    // A deep copy of the same class (a kit stays a kit): every value, and a
    // clone of each Target, so that nothing is shared with this probe. Two
    // architectures that share one Target object here share one clone.
    virtual QSharedPointer<ProbeItem> clone() const;

    // The key of the probe's platform in the device configuration.
    virtual QString platformName() const;
    // The probe's identity in lists and in the stored settings.
    virtual QString uniqueName() const;
    virtual bool hasExternalMemorySupport(const QString& architecture) const;

    QStringList getSupportedFormats() const;
    // Compares uniqueName().
    bool operator==(const ProbeItem& other) const;

    // Type None addresses the general map, JTAG the JTAG map, SWD and any
    // other value the SWD map.
    QVariant getParam(Param param, InterfaceDesc::Type type = InterfaceDesc::None) const;
    bool hasParam(Param param, InterfaceDesc::Type type = InterfaceDesc::None) const;
    void setParam(Param param, const QVariant& value, InterfaceDesc::Type type = InterfaceDesc::None);
    // The interface's map; a descriptor of type None gives the map of the
    // current interface (JTAG when CurrentInterface reads "JTAG" in any case,
    // SWD otherwise).
    ParamMap& getParams(const InterfaceDesc& interface);
    const ParamMap& getParams(const InterfaceDesc& interface) const;

    QStringList supportedTargets() const;
    // From the current interface's map; empty when absent.
    QString getCurrentTargetArch() const;
    // Sets it in both the SWD and the JTAG map.
    void setCurrentTargetArch(const QString& architecture);
    // Throws Exception "Target Arch. '%1' is not supported" (InvalidInput)
    // when the probe keeps no target of that name.
    QSharedPointer<Target> getTarget(const QString& architecture) const;
    // Never null: the kept target of the current architecture, or else a
    // fresh target of the first supported architecture that the probe does
    // not keep (values set on it are lost).
    QSharedPointer<Target> getCurrentTarget() const;
    // Makes a fresh target for every supported architecture.
    void createTargets();
    // Appends the descriptor (duplicates are the caller's concern) and points
    // its map's CurrentTargetArch at the first supported architecture.
    void addInterface(const InterfaceDesc& interface);

    bool isKit() const;
    QList<KitItem> getKitItems() const;

    QList<JtagTarget> getJtagChain() const;
    void setJtagChain(const QList<JtagTarget>& chain);
    int getCurrJtagTargetIndex() const;
    void setCurrJtagTargetIndex(int index);
    void resetJtagChain(const QList<JtagTarget>& chain, const QString& architecture);
    // The interface's map holds CurrentFrequency and a non-empty list of SupportedFrequencies.
    bool isFrequencyModifiable(const InterfaceDesc& interface) const;

    // The placeholder probe "None", built once (safely against concurrent
    // first calls) and only read afterwards; never stored in the settings.
    static const ProbeItem* getDummyDevice();

    // --- stored settings (group "ProbeSettings", key "probes": one record per uniqueName()) ---
    QList<QVariant> getSettingsList() const;
    // Stores the record when the probe or one of its supported targets is
    // modified; keeps at most MaxStoredProbes records, dropping the oldest.
    void writeToAppSettings() const;
    // Applies the stored record, if any. The record is checked whole first:
    // when an element has the wrong type or a target's part does not fit the
    // target this probe now has (an architecture gone, a different set of
    // parameters), nothing of it is applied. A record that merely ends early
    // applies what it holds, except a JTAG chain cut short.
    void readFromAppSettings();
    // Drops every stored record when any has another version.
    static void checkSettingsIntegrity();

    static const QString Tag;
    static const QString SettingsGroup;
    static const QString SettingsProbesKey;
    static constexpr int ProbeSettingsVersion = 19;
    static constexpr int MaxStoredProbes = 60;

    QString name;
    QString displayName;
    QString productName;
    QVector<InterfaceDesc> interfaces;
    QMap<QString, QSharedPointer<Target>> targets;
    ParamMap params;
    ParamMap swdParams;
    ParamMap jtagParams;
    bool modified = false;

protected:
    // Replaces every kept Target by its clone (used by clone()).
    void cloneTargets();

private:
    ParamMap& mapFor(InterfaceDesc::Type type);
    const ParamMap& mapFor(InterfaceDesc::Type type) const;
};

} // namespace Model
} // namespace Vexmor

Q_DECLARE_METATYPE(Vexmor::Model::ProbeItem)
