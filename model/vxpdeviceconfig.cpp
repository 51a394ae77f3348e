// The lookups of the device configuration. Each works on one snapshot of the
// installed tables and never changes them.

#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig_p.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

namespace Vexmor {
namespace Model {

// Equal keys give equal hashes, as QHash requires. The sum ignores the order of the fields when
// the seed is 0: (1, 2, 3) and (3, 2, 1) both give 6, and operator== then tells them apart.
uint qHash(const VxpDeviceConfig::KeyEntry& key, uint seed)
{
    return (key.vid ^ seed) + key.pid + key.hwid;
}

namespace {

// Field names looked up in the stored maps. A name that does not match raises no error: the lookup
// yields an invalid QVariant, which reads as false, 0 or an empty text.
const QString FeaturesKey = QStringLiteral("Features");
const QString PowerMonitorKey = QStringLiteral("PowerMonitor");
const QString ProgressKey = QStringLiteral("Progress");
const QString FormatsKey = QStringLiteral("Formats");
const QString CfgKey = QStringLiteral("Cfg");
const QString ExtMemCfgKey = QStringLiteral("ExtMemCfg");
const QString TargetArchKey = QStringLiteral("TargetArch");
const QString NameKey = QStringLiteral("Name");
const QString IdCodeKey = QStringLiteral("IdCode");
const QString IrLenKey = QStringLiteral("IrLen");
const QString UnknownPlatform = QStringLiteral("Unknown");
constexpr uint UnlistedArchMaxVoltage = 5000;

using Tables = VxpDeviceConfig::Tables;

// The letters sit one level deeper than the other probe features, in the map under "Features". A
// missing platform, map or letter falls through the chain of defaults to false.
bool featureFlag(const Tables& t, const QString& platform, const char* letter)
{
    return t.probeFeatures.value(platform).value(FeaturesKey).toMap().value(QLatin1String(letter)).toBool();
}

// The first entry of `die`, newest first, that passes `test`; null when none.
template <typename Test>
const QVariantMap* firstDieEntry(const Tables& t, const QString& die, Test test)
{
    // Entries with the same key are adjacent, so the walk starts at the first one for `die` and
    // stops as soon as the key changes.
    for (auto it = t.dies.constFind(die); it != t.dies.constEnd() && it.key() == die; ++it) {
        // The result points into the table, so a caller must hold the snapshot for as long as it
        // uses the entry.
        if (test(it.value()))
            return &it.value();
    }
    return nullptr;
}

// The series must equal one element of the entry's list exactly, case included. An entry without a
// series list fails the test whatever `series` is.
const QVariantMap* dieEntry(const Tables& t, const QString& arch, const QString& die, const QString& series)
{
    return firstDieEntry(t, die, [&](const QVariantMap& entry) {
        return entry.value(TargetArchKey).toString() == arch &&
               entry.value(VxpDeviceConfig::DeviceSeriesField).toStringList().contains(series);
    });
}

// Without a series to narrow the choice, the newest entry for the architecture wins, even if older
// ones list other series.
const QVariantMap* dieEntry(const Tables& t, const QString& arch, const QString& die)
{
    return firstDieEntry(t, die,
                         [&](const QVariantMap& entry) { return entry.value(TargetArchKey).toString() == arch; });
}

// A device's IDCODE texts against one entry's comma-separated patterns: each
// pattern is an exact text or an inclusive range "0x........-0x........".
bool idCodesMatch(const QString& patternText, const QStringList& idCodes)
{
    static const QRegularExpression to_match(QStringLiteral("0x[\\d\\w]{8}\\-0x[\\d\\w]{8}"));
    static const QRegularExpression expr(QStringLiteral("(0x[\\d\\w]{8})\\-(0x[\\d\\w]{8})"));

    const QStringList patterns = patternText.split(QLatin1Char(','));
    // Patterns and codes are paired by position, so their counts must agree before at(i) is used.
    // Splitting an empty text still yields one piece, so an empty `idCodes` matches no entry.
    if (patterns.size() != idCodes.size())
        return false;
    for (int i = 0; i < patterns.size(); ++i) {
        const QString& pattern = patterns.at(i);
        // A range compares numbers, both ends included: "0x10000000-0x1FFFFFFF" accepts
        // "0x12345678" and rejects "0x20000000". The base of 16 lets toUInt() accept the 0x
        // prefix.
        if (to_match.match(pattern).hasMatch()) {
            const QRegularExpressionMatch bounds = expr.match(pattern);
            const uint low = bounds.captured(1).toUInt(nullptr, 16);
            const uint high = bounds.captured(2).toUInt(nullptr, 16);
            const uint value = idCodes.at(i).toUInt(nullptr, 16);
            if (value < low || value > high)
                return false;
        } else if (pattern != idCodes.at(i)) {
            // Outside a range the spelling counts: "0x1000000A" does not match "0x1000000a", and a
            // blank after a comma belongs to the pattern.
            return false;
        }
    }
    return true;
}

} // namespace

// --- by probe platform ---

bool VxpDeviceConfig::hasProbeTclConfig(const QString& platform) const
{
    return tables()->probeCfg.contains(platform);
}

// An unlisted platform gives an empty text, just as an entry holding an empty text would;
// hasProbeTclConfig() tells the two apart.
QString VxpDeviceConfig::getProbeTclConfig(const QString& platform) const
{
    return tables()->probeCfg.value(platform);
}

QStringList VxpDeviceConfig::getSupportedArchs(const QString& platform) const
{
    return tables()->probeTargets.value(platform);
}

// Reads the value as a flag, so a missing platform, a missing key and a stored false all give
// false.
bool VxpDeviceConfig::isPowerMonitorSupported(const QString& platform) const
{
    return tables()->probeFeatures.value(platform).value(PowerMonitorKey).toBool();
}

bool VxpDeviceConfig::isProgressSupported(const QString& platform) const
{
    return tables()->probeFeatures.value(platform).value(ProgressKey).toBool();
}

QStringList VxpDeviceConfig::getSupportedFormats(const QString& platform) const
{
    return tables()->probeFeatures.value(platform).value(FormatsKey).toStringList();
}

// Tests that the key is present, whatever its value: an entry with an empty die name still counts,
// and getTargetDie() then returns an empty text.
bool VxpDeviceConfig::hasTargetDie(const QString& platform) const
{
    return tables()->probeFeatures.value(platform).contains(TargetDieFeature);
}

QString VxpDeviceConfig::getTargetDie(const QString& platform) const
{
    return tables()->probeFeatures.value(platform).value(TargetDieFeature).toString();
}

QString VxpDeviceConfig::getDeviceSeries(const QString& platform) const
{
    return tables()->probeFeatures.value(platform).value(DeviceSeriesField).toString();
}

// Presence of the key decides here too, so true does not promise that deviceGetProgrammingModes()
// returns a non-empty list.
bool VxpDeviceConfig::deviceHasProgrammingMode(const QString& platform) const
{
    return tables()->probeFeatures.value(platform).contains(TargetProgrammingMode);
}

QStringList VxpDeviceConfig::deviceGetProgrammingModes(const QString& platform) const
{
    return tables()->probeFeatures.value(platform).value(TargetProgrammingMode).toStringList();
}

bool VxpDeviceConfig::isEraseSupported(const QString& platform) const
{
    // The temporary snapshot lives until the end of the full expression, which covers the whole
    // call to featureFlag().
    return featureFlag(*tables(), platform, "E");
}

bool VxpDeviceConfig::isProgramSupported(const QString& platform) const
{
    return featureFlag(*tables(), platform, "P");
}

bool VxpDeviceConfig::isReadSupported(const QString& platform) const
{
    return featureFlag(*tables(), platform, "R");
}

bool VxpDeviceConfig::isVerifySupported(const QString& platform) const
{
    return featureFlag(*tables(), platform, "V");
}

bool VxpDeviceConfig::isConnectSupported(const QString& platform) const
{
    // One snapshot serves the four tests, so a configuration installed meanwhile cannot mix old
    // and new flags in one answer.
    const auto t = tables();
    return featureFlag(*t, platform, "E") || featureFlag(*t, platform, "P") || featureFlag(*t, platform, "V") ||
           featureFlag(*t, platform, "R");
}

// --- by architecture ---

QString VxpDeviceConfig::getDetectTargetConfig(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(DetectTargetCfgFeature).toString();
}

QStringList VxpDeviceConfig::getSupportedInterfaces(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(TargetSuppHwInterfaces).toStringList();
}

bool VxpDeviceConfig::hasTargetExtMemConfig(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(HasExternalMemoryFeature).toBool();
}

bool VxpDeviceConfig::isSecurityDataSupported(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(SecurityDataFeature).toBool();
}

bool VxpDeviceConfig::isCustomChecksumSupported(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(CustomChecksumFeature).toBool();
}

// Gives 0 both for an unlisted architecture and for a listed one without the field, unlike the
// maximum below.
uint VxpDeviceConfig::getMinSupportedVoltage(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(MinVoltageFeature).toUInt();
}

uint VxpDeviceConfig::getMaxSupportedVoltage(const QString& arch) const
{
    const auto t = tables();
    const auto it = t->archFeatures.constFind(arch);
    // Only an unlisted architecture gets the 5000 default. A listed one without a maximum field
    // gives 0, so the two cases must stay separate.
    if (it == t->archFeatures.constEnd())
        return UnlistedArchMaxVoltage;
    return it->value(MaxVoltageFeature).toUInt();
}

bool VxpDeviceConfig::hasFixedResetConfig(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(HasFixedResetConfigFeature).toBool();
}

// Checks for the key, not its content; getSuppAccessPorts() may still return an empty list.
bool VxpDeviceConfig::hasTargetAccessPort(const QString& arch) const
{
    return tables()->archFeatures.value(arch).contains(TargetAccessPortsFeature);
}

QStringList VxpDeviceConfig::getSuppAccessPorts(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(TargetAccessPortsFeature).toStringList();
}

bool VxpDeviceConfig::targetHasProgrammingMode(const QString& arch) const
{
    return tables()->archFeatures.value(arch).contains(TargetProgrammingMode);
}

QStringList VxpDeviceConfig::targetGetProgrammingModes(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(TargetProgrammingMode).toStringList();
}

QStringList VxpDeviceConfig::targetGetEccConfig(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(TargetEccConfig).toStringList();
}

bool VxpDeviceConfig::isCustomFlashloaderSupported(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(CustomFlashloaderFeature).toBool();
}

bool VxpDeviceConfig::isDebugCertificateSupported(const QString& arch) const
{
    return tables()->archFeatures.value(arch).value(DebugCertificateFeature).toBool();
}

// --- by die ---

QString VxpDeviceConfig::getTargetTclConfig(const QString& arch, const QString& die, const QString& series) const
{
    // `t` holds the snapshot that `entry` points into, and the text is copied out before it is
    // released. The other die lookups follow the same pattern.
    const auto t = tables();
    const QVariantMap* entry = dieEntry(*t, arch, die, series);
    return entry ? entry->value(CfgKey).toString() : QString();
}

// Asks whether a matching entry exists, not whether it has a "Cfg" field: without that field this
// is true while getTargetTclConfig() returns an empty text.
bool VxpDeviceConfig::hasTargetTclConfig(const QString& arch, const QString& die, const QString& series) const
{
    return dieEntry(*tables(), arch, die, series) != nullptr;
}

QString VxpDeviceConfig::getTargetExtMemConfig(const QString& arch, const QString& die, const QString& series) const
{
    const auto t = tables();
    const QVariantMap* entry = dieEntry(*t, arch, die, series);
    // A field that is present but empty is returned without a log line. A missing entry and a
    // missing field share the message below, which does not name the series.
    if (entry && entry->contains(ExtMemCfgKey))
        return entry->value(ExtMemCfgKey).toString();
    qCritical().noquote() << Tag
                          << QStringLiteral("ExtMemCfg field is absent in the vxpconfig.cfg JSON for %1, %2").arg(arch, die);
    return QString();
}

bool VxpDeviceConfig::hasFlashRestrictionSize(const QString& arch, const QString& die) const
{
    const auto t = tables();
    const QVariantMap* entry = dieEntry(*t, arch, die);
    return entry && entry->contains(FlashRestrictionSizeFeature);
}

// 0 stands for no entry, no field or a stored zero. Call hasFlashRestrictionSize() first where the
// difference matters.
uint VxpDeviceConfig::getFlashRestrictionSize(const QString& arch, const QString& die) const
{
    const auto t = tables();
    const QVariantMap* entry = dieEntry(*t, arch, die);
    return entry ? entry->value(FlashRestrictionSizeFeature).toUInt() : 0;
}

uint VxpDeviceConfig::getMainFlashSize(const QString& arch, const QString& die) const
{
    const auto t = tables();
    const QVariantMap* entry = dieEntry(*t, arch, die);
    return entry ? entry->value(MainFlashSizeFeature).toUInt() : 0;
}

// Returns the list of one entry and merges nothing: if the newest entry for this die and
// architecture lists "A" and an older one "B", the result is just "A".
QStringList VxpDeviceConfig::getDeviceSeries(const QString& arch, const QString& die) const
{
    const auto t = tables();
    const QVariantMap* entry = dieEntry(*t, arch, die);
    return entry ? entry->value(DeviceSeriesField).toStringList() : QStringList();
}

QStringList VxpDeviceConfig::getAllPlatformsBySeries(const QString& series) const
{
    const auto t = tables();
    QStringList platforms;
    // Scans the whole table, since the series is a value inside the entries and not a key.
    for (const QVariantMap& entry : t->dies) {
        if (entry.value(DeviceSeriesField).toStringList().contains(series))
            platforms.append(entry.value(TargetArchKey).toString());
    }
    // The placeholder keeps the result from being empty, so a caller has to compare with "Unknown"
    // to notice the failure.
    if (platforms.isEmpty()) {
        qCritical("Fatal Error: Please ensure the series: %s is present in the vxpconfig.cfg file under "
                  "'TargetDies' object. See %s, line: %d",
                  qUtf8Printable(series), __FILE__, __LINE__);
        platforms.append(UnknownPlatform);
    }
    return platforms;
}

// --- JTAG identification ---

const QVariantMap& VxpDeviceConfig::findJtagTapIdCodes(const QStringList& idCodes) const
{
    // The snapshot stays alive with this object (installed or retired), so
    // the reference outlives the local pointer.
    const auto t = tables();
    // The first match ends the search, so where ranges overlap the order of the entries decides.
    for (const QVariantMap& entry : t->knownTaps) {
        if (idCodesMatch(entry.value(IdCodeKey).toString(), idCodes))
            return entry;
    }
    throw Exception(QString(), ErrorCode::NotFound);
}

// Turns the exception of a failed search into false. A recognised TAP is not enough: if its name
// is missing from the architecture table, the call logs that and also falls through to false.
bool VxpDeviceConfig::hasJtagIdCode(const QStringList& idCodes) const
{
    try {
        const QVariantMap& entry = findJtagTapIdCodes(idCodes);
        const QString name = entry.value(NameKey).toString();
        if (tables()->archFeatures.contains(name))
            return true;
        qDebug() << Tag << "Target architecture" << name << "is not supported by VXP";
    } catch (...) {
        qDebug() << Tag << "No known targets found for TAP ID(s):" << idCodes;
    }
    return false;
}

// Does not check the architecture table, so it can return a name for which hasJtagIdCode() says
// false. Callers that need a supported target must ask both.
QPair<uint, QString> VxpDeviceConfig::findTargetByJtagIdCode(const QStringList& idCodes) const
{
    try {
        const QVariantMap& entry = findJtagTapIdCodes(idCodes);
        const QString name = entry.value(NameKey).toString();
        qDebug().noquote() << Tag << QStringLiteral("Found target ( %1 ) for TAP ID(s):").arg(name) << idCodes;
        return qMakePair(entry.value(IrLenKey).toUInt(), name);
    } catch (...) {
        qDebug() << Tag << "No known targets found for TAP ID(s):" << idCodes;
    }
    return qMakePair(0u, QString());
}

// --- fixed tables ---

QList<uint> VxpDeviceConfig::getSFlashRestrictions(const QString&) const
{
    // QMap keeps its keys sorted, so the levels come out in ascending order.
    return Tolva6SflashRestrictions.keys();
}

QString VxpDeviceConfig::getSFlashRestrictionDesc(const QString&, uint level) const
{
    const auto it = Tolva6SflashRestrictions.constFind(level);
    if (it == Tolva6SflashRestrictions.constEnd())
        return QStringLiteral("Unknown restriction");
    // Translation happens at each call, so the text follows the language installed at that moment.
    // The UTF-8 temporary outlives the call that reads it.
    return QCoreApplication::translate("QCoreApplication", it.value().toUtf8().constData());
}

// Compares with the current translations, so a text obtained before a language change may no
// longer match. The fallback 0 is also the number of SflashProhibited, so no match cannot be told
// from that level.
uint VxpDeviceConfig::getSFlashRestrictionByDesc(const QString&, const QString& text) const
{
    for (auto it = Tolva6SflashRestrictions.constBegin(); it != Tolva6SflashRestrictions.constEnd(); ++it) {
        if (QCoreApplication::translate("QCoreApplication", it.value().toUtf8().constData()) == text)
            return it.key();
    }
    return 0;
}

QString VxpDeviceConfig::getAccessPortName(const QString& accessPort) const
{
    return Tolva64AccessPortNames.value(accessPort, accessPort);
}

// The comparison is case-sensitive: "Debug" is not "debug" and therefore gives Error.
VxpDeviceConfig::LogLevel VxpDeviceConfig::getVxpLogLevel() const
{
    const QString level = tables()->logLevel;
    if (level == QLatin1String("debug"))
        return Debug;
    if (level == QLatin1String("info"))
        return Info;
    if (level == QLatin1String("warn"))
        return Warn;
    return Error;
}

// --- kit names ---

const QStringList* VxpDeviceConfig::getSuppKitNames(quint16 vid, quint16 pid, uint hwid) const
{
    // Static, so the address returned for a miss stays valid after the call.
    static const QStringList empty;
    KeyEntry key;
    key.vid = vid;
    key.pid = pid;
    // Keeps the low 16 bits to fit the key's field: 0x12345 looks up 0x2345.
    key.hwid = static_cast<quint16>(hwid & 0xFFFFu);
    const auto t = tables();
    const auto it = t->kitNames.constFind(key);
    // A key stored with a null list is treated like a missing key, which keeps the result
    // non-null.
    if (it == t->kitNames.constEnd() || it.value().isNull())
        return &empty;
    // The table keeps ownership; the caller must not delete the list.
    return it.value().data();
}

QStringList VxpDeviceConfig::getAllKitNames() const
{
    const auto t = tables();
    // The set drops names that several probes share. Its order is unspecified, hence the sort
    // afterwards, which is case-sensitive and puts "B" before "a".
    QSet<QString> names;
    for (const auto& list : t->kitNames) {
        if (list)
            names.unite(QSet<QString>(list->begin(), list->end()));
    }
    QStringList sorted = names.values();
    sorted.sort();
    return sorted;
}

// Collects from the probe entries, not the architecture table, so an architecture that has
// features but no probe listing it does not appear.
QStringList VxpDeviceConfig::getAllSupportedArchs() const
{
    const auto t = tables();
    QSet<QString> archs;
    for (const QStringList& list : t->probeTargets)
        archs.unite(QSet<QString>(list.begin(), list.end()));
    QStringList sorted = archs.values();
    sorted.sort();
    return sorted;
}

} // namespace Model
} // namespace Vexmor
