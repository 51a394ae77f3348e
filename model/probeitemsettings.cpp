// A probe's settings record in the application settings: one flat list per
// uniqueName() under "ProbeSettings"/"probes".
//
// Record layout, element by element: version (int), time stamp (QDateTime),
// interface count N (uint); N times the interface name (UTF-8 bytes) and its
// clock (uint, 0 when not adjustable); current interface, current target
// architecture (bytes); voltage (uint); reset type (bytes); JTAG device count
// M (int) and M devices in their own settings-list form; selected JTAG device
// (int); then per supported architecture its name (bytes) followed by that
// target's elements (Target::toSettingsList()).

#include "model/probeitem.h"

#include "model/vxmodelexception.h"

#include <QDateTime>
#include <QDebug>
#include <QSettings>

#include <optional>

namespace Vexmor {
namespace Model {

const QString ProbeItem::SettingsGroup = QStringLiteral("ProbeSettings");
const QString ProbeItem::SettingsProbesKey = QStringLiteral("probes");

namespace {

const QString NoneArch = QStringLiteral("None");
constexpr int JtagTapEntries = 3;

bool isInteger(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isBytes(const QVariant& v)
{
    return v.userType() == QMetaType::QByteArray;
}

bool isDateTime(const QVariant& v)
{
    return v.userType() == QMetaType::QDateTime;
}

// The values of one stored record that fit this probe, applied only once the
// whole record has been checked.
struct StoredValues
{
    QList<QPair<InterfaceDesc::Type, uint>> frequencies;
    std::optional<QString> currentInterface;
    std::optional<QString> architecture;
    std::optional<uint> voltage;
    std::optional<QString> resetType;
    std::optional<QList<JtagTarget>> chain;
    std::optional<int> jtagIndex;
    QList<QPair<QSharedPointer<Target>, QMap<Target::Param, QVariant>>> targets;
};

// Walks a record once. next() hands out the following element when it has
// the wanted kind; at the end of the record it answers null and reading stops
// (what was read stays valid); an element of another kind marks the record as
// not fitting.
class RecordReader
{
public:
    explicit RecordReader(const QList<QVariant>& list)
        : m_list(list)
    {
    }

    const QVariant* next(bool (*kind)(const QVariant&), const char* what)
    {
        if (m_pos >= m_list.size())
            return nullptr;
        const QVariant& element = m_list.at(m_pos);
        if (!kind(element)) {
            fail(QStringLiteral("element %1 (%2) has type %3").arg(m_pos).arg(QLatin1String(what),
                                                                           QLatin1String(element.typeName())));
            return nullptr;
        }
        ++m_pos;
        return &element;
    }

    void fail(const QString& reason)
    {
        if (m_failure.isEmpty())
            m_failure = reason;
    }

    void skipToEnd() { m_pos = m_list.size(); }
    bool failed() const { return !m_failure.isEmpty(); }
    bool atEnd() const { return m_pos >= m_list.size(); }
    int remaining() const { return m_list.size() - m_pos; }
    int& position() { return m_pos; }
    const QList<QVariant>& list() const { return m_list; }
    const QString& failure() const { return m_failure; }

private:
    const QList<QVariant>& m_list;
    int m_pos = 0;
    QString m_failure;
};

QString bytesText(const QVariant* v)
{
    return QString::fromUtf8(v->toByteArray());
}

// The JTAG chain part; `out` is set only when every device was read.
void readChain(RecordReader& reader, std::optional<QList<JtagTarget>>& out)
{
    const QVariant* count = reader.next(isInteger, "JTAG device count");
    if (!count)
        return;
    const qlonglong devices = count->toLongLong();
    if (devices < 0) {
        reader.fail(QStringLiteral("negative JTAG device count"));
        return;
    }
    QList<JtagTarget> chain;
    for (qlonglong i = 0; i < devices; ++i) {
        const QList<QVariant>& list = reader.list();
        const int pos = reader.position();
        // A device cut off by the end of the record ends the reading, and the
        // chain it belongs to is not used; its tap count tells how far it reaches.
        const bool cutOff = reader.remaining() < 2 ||
                            (isInteger(list.at(pos + 1)) && list.at(pos + 1).toLongLong() >= 0 &&
                             list.at(pos + 1).toLongLong() > (reader.remaining() - 2) / JtagTapEntries);
        if (cutOff) {
            reader.skipToEnd();
            return;
        }
        JtagTarget device;
        if (!device.readFromAppSettings(list, reader.position())) {
            reader.fail(QStringLiteral("JTAG device %1 at element %2 is malformed").arg(i).arg(pos));
            return;
        }
        chain.append(device);
    }
    out = chain;
}

// Reads everything after the version. Returns false when nothing more is to
// be loaded because the record holds no interfaces.
bool readRecord(const ProbeItem& probe, RecordReader& reader, StoredValues& values)
{
    if (!reader.next(isDateTime, "time stamp"))
        return true;
    const QVariant* count = reader.next(isInteger, "interface count");
    if (!count)
        return true;
    const qlonglong interfaces = count->toLongLong();
    if (interfaces == 0)
        return false;
    if (interfaces < 0) {
        reader.fail(QStringLiteral("negative interface count"));
        return true;
    }
    for (qlonglong i = 0; i < interfaces; ++i) {
        const QVariant* name = reader.next(isBytes, "interface name");
        if (!name)
            return true;
        const QVariant* frequency = reader.next(isInteger, "interface clock");
        if (!frequency)
            return true;
        values.frequencies.append(qMakePair(InterfaceDesc::getType(bytesText(name)), frequency->toUInt()));
    }

    const QVariant* v = reader.next(isBytes, "current interface");
    if (!v)
        return true;
    values.currentInterface = bytesText(v);
    if (!(v = reader.next(isBytes, "target architecture")))
        return true;
    // An architecture the probe no longer offers would give the back end a
    // device it has no strategy for and leave the settings views editing a
    // target that nobody keeps.
    const QString architecture = bytesText(v);
    if (architecture != NoneArch && !probe.supportedTargets().contains(architecture)) {
        reader.fail(QStringLiteral("its current architecture '%1' is not supported").arg(architecture));
        return true;
    }
    values.architecture = architecture;
    if (!(v = reader.next(isInteger, "voltage")))
        return true;
    values.voltage = v->toUInt();
    if (!(v = reader.next(isBytes, "reset type")))
        return true;
    values.resetType = bytesText(v);

    readChain(reader, values.chain);
    if (reader.failed() || reader.atEnd())
        return true;
    if (!(v = reader.next(isInteger, "JTAG device index")))
        return true;
    values.jtagIndex = v->toInt();

    const int targetCount = probe.supportedTargets().size();
    for (int i = 0; i < targetCount && !reader.atEnd(); ++i) {
        const QVariant* name = reader.next(isBytes, "architecture name");
        if (!name)
            return true;
        QSharedPointer<Target> target;
        try {
            target = probe.getTarget(bytesText(name));
        } catch (const Exception& e) {
            qCritical().noquote() << ProbeItem::Tag << "Skipping target," << e.message;
            reader.fail(QStringLiteral("its elements cannot be placed without the target"));
            return true;
        }
        QMap<Target::Param, QVariant> targetValues;
        if (!target->parseSettingsList(reader.list(), reader.position(), targetValues)) {
            reader.fail(QStringLiteral("the elements of %1 do not fit its parameters").arg(target->archName));
            return true;
        }
        // Whatever follows a target's elements is the next architecture name.
        if (!reader.atEnd() && !isBytes(reader.list().at(reader.position()))) {
            reader.fail(QStringLiteral("%1 was stored with other parameters").arg(target->archName));
            return true;
        }
        values.targets.append(qMakePair(target, targetValues));
    }
    return true;
}

} // namespace

QList<QVariant> ProbeItem::getSettingsList() const
{
    QList<QVariant> list;
    list << ProbeSettingsVersion << QDateTime::currentDateTime() << static_cast<uint>(interfaces.size());
    for (const InterfaceDesc& interface : interfaces) {
        const uint frequency =
            isFrequencyModifiable(interface) ? getParam(Param::CurrentFrequency, interface.type).toUInt() : 0u;
        list << interface.toString().toUtf8() << frequency;
    }
    list << getParam(Param::CurrentInterface).toString().toUtf8() << getCurrentTargetArch().toUtf8()
         << getParam(Param::CurrentVoltage).toUInt() << getParam(Param::CurrentResetType).toString().toUtf8();
    const QList<JtagTarget> chain = getJtagChain();
    list << static_cast<int>(chain.size());
    for (const JtagTarget& device : chain)
        list.append(device.toSettingsList());
    list << getCurrJtagTargetIndex();
    for (const QString& arch : supportedTargets()) {
        list << arch.toUtf8();
        const auto target = targets.value(arch);
        if (target)
            list.append(target->toSettingsList());
    }
    return list;
}

void ProbeItem::writeToAppSettings() const
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    QVariantMap stored = settings.value(SettingsProbesKey).toMap();
    const QString key = uniqueName();
    if (key == getDummyDevice()->uniqueName()) {
        settings.endGroup();
        return;
    }

    if (!stored.contains(key) && stored.size() >= MaxStoredProbes) {
        // A record without a readable time stamp counts as older than any other.
        QString oldestKey;
        QDateTime oldest = QDateTime::currentDateTime();
        bool unreadableFound = false;
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            const QVariant stamp = it.value().toList().value(1);
            const bool readable = isDateTime(stamp) && stamp.toDateTime().isValid();
            if (!readable) {
                if (!unreadableFound) {
                    unreadableFound = true;
                    oldestKey = it.key();
                    oldest = QDateTime();
                }
            } else if (!unreadableFound && stamp.toDateTime() < oldest) {
                oldest = stamp.toDateTime();
                oldestKey = it.key();
            }
        }
        qDebug() << "Removing the oldest device from settings:" << oldestKey << "[" << oldest << "]";
        if (unreadableFound || oldest.isValid())
            stored.remove(oldestKey);
    }

    bool write = false;
    for (const QString& arch : supportedTargets()) {
        const auto target = targets.value(arch);
        if (target && target->modified) {
            write = true;
            break;
        }
    }
    if (!write)
        write = modified;
    if (!write) {
        settings.endGroup();
        return;
    }

    qDebug() << "ProbeItem::writeToAppSettings():" << key;
    stored.insert(key, getSettingsList());
    settings.remove(SettingsProbesKey);
    settings.setValue(SettingsProbesKey, stored);
    settings.endGroup();
}

void ProbeItem::readFromAppSettings()
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    const QVariantMap stored = settings.value(SettingsProbesKey).toMap();
    settings.endGroup();
    qDebug() << ">> ProbeItem::readFromAppSettings():" << uniqueName();
    qDebug() << "ProbeItem::ProbeSettingsVersion:" << ProbeSettingsVersion;

    const auto it = stored.constFind(uniqueName());
    if (it == stored.constEnd()) {
        qDebug() << "<< ProbeItem::readFromAppSettings()";
        return;
    }
    const QList<QVariant> record = it.value().toList();
    RecordReader reader(record);
    const QVariant* version = reader.next(isInteger, "version");
    if (!version || version->toInt() != ProbeSettingsVersion) {
        qDebug() << "ProbeItem::version:" << record.value(0) << "is not supported";
        return;
    }

    StoredValues values;
    if (!readRecord(*this, reader, values))
        return;
    if (reader.failed()) {
        qWarning().noquote() << Tag << "Stored settings of" << uniqueName()
                             << "do not fit this probe and are not loaded:" << reader.failure();
        return;
    }

    for (const auto& frequency : values.frequencies)
        setParam(Param::CurrentFrequency, frequency.second, frequency.first);
    if (values.currentInterface)
        setParam(Param::CurrentInterface, *values.currentInterface);
    if (values.architecture && !(*values.architecture == NoneArch && isKit()))
        setCurrentTargetArch(*values.architecture);
    if (values.voltage)
        setParam(Param::CurrentVoltage, *values.voltage);
    if (values.resetType)
        setParam(Param::CurrentResetType, *values.resetType);
    if (values.chain && !values.chain->isEmpty())
        setJtagChain(*values.chain);
    if (values.jtagIndex)
        setCurrJtagTargetIndex(*values.jtagIndex);
    for (const auto& target : values.targets) {
        for (auto p = target.second.constBegin(); p != target.second.constEnd(); ++p)
            target.first->setParam(p.key(), p.value());
    }
    qDebug() << "<< ProbeItem::readFromAppSettings()";
}

void ProbeItem::checkSettingsIntegrity()
{
    qDebug() << "checkSettingsIntegrity()";
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    const QVariantMap stored = settings.value(SettingsProbesKey).toMap();
    qDebug() << "Number of stored devices:" << stored.size();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const int version = it.value().toList().value(0).toInt();
        if (version != ProbeSettingsVersion) {
            qDebug() << "dev.sett.version != ProbeSettingsVersion: " << version << "!=" << ProbeSettingsVersion
                     << "for:" << it.key();
            qDebug() << "Dropping settings of all stored devices";
            settings.remove(SettingsProbesKey);
            break;
        }
    }
    settings.endGroup();
}

} // namespace Model
} // namespace Vexmor
