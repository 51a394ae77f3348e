#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

namespace Vexmor {
namespace Model {

// The device family of one target architecture that a probe supports: the
// current value of each parameter that applies to it and the values a user
// may choose among. Created by TargetFactory, owned by QSharedPointer, never
// given a parent. No lock: see ProbeItem on how the shared current probe is
// handed between threads.
class Target : public QObject
{
    Q_OBJECT

public:
    // The numbers are fixed; the comment gives the type every writer stores.
    enum class Param {
        Die = 0,                    // text
        ExternalMemory = 1,         // bool
        SecurityData = 2,           // bool
        SFlashRestriction = 3,      // uint, an SFlashRestrictionLevel
        FlashBanks = 4,             // QList<FlashBank>
        FlashRestrictionSize = 5,   // text, "0x" and hexadecimal digits
        TargetAP = 6,               // text
        CoresRemoved = 7,           // text, "NA" until detected
        ProtectionState = 8,        // text, "Open" or "Protected"
        DeviceSeries = 9,           // text, "NA" until detected
        ProgrammingMode = 10,       // text
        EccConfig = 11,             // text
        CustomFlashloaderList = 12, // text list (a single text reads as a one-element list)
        SelectedFlashloaderIdx = 13,// int
        DebugCertificate = 14,      // text list (likewise)
        DebugCertificateIdx = 15,   // int
        ShowExternalMemoryOpt = 16, // bool
    };
    Q_ENUM(Param)

    explicit Target(const QString& archName, QObject* parent = nullptr);
    ~Target() override;

    bool hasParam(Param param) const;
    // An invalid QVariant when the parameter has no value.
    QVariant getParam(Param param) const;
    // Does not touch `modified`.
    void setParam(Param param, const QVariant& value);
    void removeParam(Param param);
    // The modifiable list of choices; created empty on first access, even by a read.
    QList<QVariant>& getSupportedValues(Param param);

    // Sets Die, then lets the family add what it derives from the die.
    void initDieFeatures(const QString& die);

    // True when the connected chip reported itself "Protected": it can be
    // neither programmed, verified nor read.
    bool isProtected() const;

    // A target of the same family with its own copy of every value, choice
    // and the `modified` flag; nothing is shared with this one. Made on the
    // calling thread, without a parent.
    QSharedPointer<Target> clone() const;

    // Flash loader and debug certificate choices. Entry 0 of
    // CustomFlashloaderList is always the default loader (shown as the
    // translated "Default") and entry 0 of DebugCertificate is "no
    // certificate" (shown as the translated "None"). Compare by index, never
    // by the shown text, which depends on the language and on the language of
    // the stored settings.
    static bool isDefaultChoice(int index);
    // The selected loader's file; empty for the default loader, for a missing
    // list and for an index outside the list.
    QString selectedFlashloader() const;
    // The selected certificate's file; empty for "None", a missing list and an
    // index outside the list.
    QString selectedDebugCertificate() const;
    // The shown texts of entry 0, translated now.
    static QString defaultFlashloaderText();
    static QString noDebugCertificateText();

    // The target's part of a probe settings record: for each of ExternalMemory,
    // SecurityData, SFlashRestriction, TargetAP, ProgrammingMode,
    // CustomFlashloaderList, SelectedFlashloaderIdx, DebugCertificate and
    // DebugCertificateIdx, in that order, the value when the target holds one.
    QList<QVariant> toSettingsList() const;
    // Reads such a part at `index` for the parameters this target holds now,
    // advancing `index` past the elements taken. A list that ends early ends
    // the reading (later parameters keep their values). Returns false, taking
    // and changing nothing, when an element has the wrong type.
    bool readFromAppSettings(const QList<QVariant>& list, int& index);
    // The checking half of readFromAppSettings: puts the values it would set
    // into `values` and changes nothing of the target.
    bool parseSettingsList(const QList<QVariant>& list, int& index, QMap<Param, QVariant>& values) const;

    static const QString Tag;

    const QString archName;
    QMap<Param, QVariant> params;
    QMap<Param, QList<QVariant>> supportedValues;
    // Set by the settings views on a user edit; decides whether the probe's
    // settings record is written.
    bool modified = false;

protected:
    virtual void initDieFeaturesImpl(const QString& die);
};

class TargetFactory
{
public:
    // The family object for the architecture text (exact, case-sensitive);
    // a plain Target for any other text.
    static QSharedPointer<Target> createTarget(const QString& architecture);
};

} // namespace Model
} // namespace Vexmor
