// Loading of "vxpconfig.cfg" and "vxpdirs.xml" into a fresh set of tables,
// and the installation of a loaded configuration.

#include "model/oocdpathxmlhandler.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig_p.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>

namespace Vexmor {
namespace Model {

const QString VxpDeviceConfig::Tag = QStringLiteral("[VxpDeviceConfig]");
// Both paths are relative to the application's folder, not to the working directory: the loaders
// resolve them through applicationFile.
const QString VxpDeviceConfig::OocdVxpScriptsDir = QStringLiteral("./scripts");
const QString VxpDeviceConfig::OocdVxpConfigScriptName = QStringLiteral("vxpconfig.cfg");
const QString VxpDeviceConfig::VxpOocdpathFile = QStringLiteral("./vxpdirs.xml");

// Many of these texts serve twice, as keys read from the JSON entries and as keys of the stored
// feature maps, so a changed text changes both sides. TargetDie, MinVoltage and MaxVoltage are
// stored names only: the readers fill them from "Die" and from "min" and "max" under
// "SupportedVoltages".
const QString VxpDeviceConfig::TargetDieFeature = QStringLiteral("TargetDie");
const QString VxpDeviceConfig::DeviceSeriesField = QStringLiteral("Series");
const QString VxpDeviceConfig::TargetProgrammingMode = QStringLiteral("ProgrammingMode");
const QString VxpDeviceConfig::DetectTargetCfgFeature = QStringLiteral("DetectTargetCfg");
const QString VxpDeviceConfig::HasExternalMemoryFeature = QStringLiteral("HasExternalMemory");
const QString VxpDeviceConfig::SecurityDataFeature = QStringLiteral("SecurityData");
const QString VxpDeviceConfig::CustomChecksumFeature = QStringLiteral("CustomChecksum");
const QString VxpDeviceConfig::MinVoltageFeature = QStringLiteral("MinVoltage");
const QString VxpDeviceConfig::MaxVoltageFeature = QStringLiteral("MaxVoltage");
const QString VxpDeviceConfig::TargetSuppHwInterfaces = QStringLiteral("SupportedHwIfaces");
const QString VxpDeviceConfig::TargetAccessPortsFeature = QStringLiteral("AccessPorts");
const QString VxpDeviceConfig::TargetEccConfig = QStringLiteral("ECC_Config");
const QString VxpDeviceConfig::CustomFlashloaderFeature = QStringLiteral("CustomFlashloader");
const QString VxpDeviceConfig::DebugCertificateFeature = QStringLiteral("DebugCertificate");
const QString VxpDeviceConfig::HasFixedResetConfigFeature = QStringLiteral("HasFixedResetConfig");
const QString VxpDeviceConfig::FlashRestrictionSizeFeature = QStringLiteral("FlashRestrictionSize");
const QString VxpDeviceConfig::MainFlashSizeFeature = QStringLiteral("MainFlashSize");

// The texts are only marked for translation, under the context QCoreApplication. The map holds the
// source text, so code that shows one has to translate it with that same context.
const QMap<uint, QString> VxpDeviceConfig::Tolva6SflashRestrictions = {
    {SflashProhibited, QT_TRANSLATE_NOOP("QCoreApplication", "Erase/Program Sflash prohibited")},
    {UserTocKeyAllowed, QT_TRANSLATE_NOOP("QCoreApplication", "Erase/Program USER/TOC/KEY allowed")},
    {UserTocKeyNarAllowed, QT_TRANSLATE_NOOP("QCoreApplication", "Erase/Program USER/TOC/KEY, Program NAR allowed")},
    {EntireSflashAllowed, QT_TRANSLATE_NOOP("QCoreApplication", "Erase/Program entire Sflash allowed")},
};

const QMap<QString, QString> VxpDeviceConfig::Tolva64AccessPortNames = {
    {QStringLiteral("cm0_ap"), QStringLiteral("CM0")},
    {QStringLiteral("cm4_ap"), QStringLiteral("CM4")},
    {QStringLiteral("sys_ap"), QStringLiteral("SYS_AP")},
};

namespace {

// Sections and keys of "vxpconfig.cfg" that are not also keys of the stored maps.
const QString ProbesSection = QStringLiteral("Probes");
const QString TargetArchsSection = QStringLiteral("TargetArchs");
const QString TargetDiesSection = QStringLiteral("TargetDies");
const QString VxpConfigSection = QStringLiteral("VxpConfig");
const QString KnownTapsSection = QStringLiteral("KnownJtagTAPs");
const QString KitNamesSection = QStringLiteral("VxpKitNamesDB");
const QString NameKey = QStringLiteral("Name");
const QString CfgKey = QStringLiteral("Cfg");
const QString TargetsKey = QStringLiteral("Targets");
const QString FeaturesKey = QStringLiteral("Features");
const QString PowerMonitorKey = QStringLiteral("PowerMonitor");
const QString ProgressKey = QStringLiteral("Progress");
const QString FormatsKey = QStringLiteral("Formats");
const QString DieKey = QStringLiteral("Die");
const QString SupportedVoltagesKey = QStringLiteral("SupportedVoltages");
const QString MinKey = QStringLiteral("min");
const QString MaxKey = QStringLiteral("max");
const QString ExtMemCfgKey = QStringLiteral("ExtMemCfg");
const QString TargetArchKey = QStringLiteral("TargetArch");
const QString LogLevelKey = QStringLiteral("LogLevel");
const QString RecoverModeKey = QStringLiteral("RecoverMode");
const QString IdCodeKey = QStringLiteral("IdCode");
const QString IrLenKey = QStringLiteral("IrLen");
const QString VidKey = QStringLiteral("VID");
const QString PidKey = QStringLiteral("PID");
const QString HwIdKey = QStringLiteral("HwID");
const QString KitNamesKey = QStringLiteral("KitNames");

using Tables = VxpDeviceConfig::Tables;

// Makes a path independent of the working directory. The "./" of the argument is kept: for an
// application in /opt/app the result is /opt/app/./vxpdirs.xml.
QString applicationFile(const QString& relative)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative;
}

// Every element as text; an element of another JSON type reads as empty text.
QStringList toStringList(const QJsonValue& value)
{
    QStringList list;
    // A value that is absent or not an array gives an empty array here, so the caller gets an
    // empty list rather than an error.
    for (const QJsonValue& element : value.toArray())
        list.append(element.toString());
    return list;
}

// Turns a text such as "E+P-R+V-" into a map with E true, P false, R true and V false. Text of
// another shape is logged and gives an empty map; the load goes on, so code that looks up a letter
// has to cope with its absence.
QVariantMap parseFeatures(const QString& text)
{
    static const QRegularExpression featuresExpr(QStringLiteral("^E(\\+|-)P(\\+|-)R(\\+|-)V(\\+|-)$"));
    const QRegularExpressionMatch match = featuresExpr.match(text);
    QVariantMap features;
    if (!match.hasMatch()) {
        qCritical() << VxpDeviceConfig::Tag << "Failed to read pgm features from configuration, Bad JSON format!";
        return features;
    }
    const char* letters[] = {"E", "P", "R", "V"};
    // Group 0 is the whole match, so letter i belongs to group i + 1: for i = 1 the letter is P
    // and the second sign is read.
    for (int i = 0; i < 4; ++i)
        features.insert(QLatin1String(letters[i]), match.captured(i + 1) == QLatin1String("+"));
    return features;
}

// Fills three maps under the same probe name. Inserting into a QMap replaces, so of two entries
// with one name the later wins in all three. These entries also decide whether a load counts,
// since isInitialized looks for a non-empty probeCfg.
void readProbes(const QJsonArray& probes, Tables& t)
{
    for (const QJsonValue& value : probes) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(NameKey).toString();
        qDebug() << VxpDeviceConfig::Tag << "Parsed probe: " << name;

        t.probeCfg.insert(name, entry.value(CfgKey).toString());
        t.probeTargets.insert(name, toStringList(entry.value(TargetsKey)));

        QVariantMap features;
        features.insert(FeaturesKey, parseFeatures(entry.value(FeaturesKey).toString()));
        features.insert(PowerMonitorKey, entry.value(PowerMonitorKey).toBool());
        features.insert(ProgressKey, entry.value(ProgressKey).toBool());
        QVariantList formats;
        for (const QString& format : toStringList(entry.value(FormatsKey)))
            formats.append(format);
        features.insert(FormatsKey, formats);
        // Die, Series and ProgrammingMode are stored only when the entry has them, so that an
        // absent key can be told from an empty value.
        if (entry.contains(DieKey))
            features.insert(VxpDeviceConfig::TargetDieFeature, entry.value(DieKey).toString());
        if (entry.contains(VxpDeviceConfig::DeviceSeriesField))
            features.insert(VxpDeviceConfig::DeviceSeriesField,
                            entry.value(VxpDeviceConfig::DeviceSeriesField).toString());
        if (entry.contains(VxpDeviceConfig::TargetProgrammingMode))
            features.insert(VxpDeviceConfig::TargetProgrammingMode,
                            toStringList(entry.value(VxpDeviceConfig::TargetProgrammingMode)));
        t.probeFeatures.insert(name, features);
    }
}

// Builds one feature map per architecture. A repeated name replaces the earlier map whole; the two
// are not merged.
void readArchs(const QJsonArray& archs, Tables& t)
{
    for (const QJsonValue& value : archs) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(NameKey).toString();
        qDebug() << VxpDeviceConfig::Tag << "Parsed Target Architecture: " << name;

        QVariantMap features;
        const QJsonObject voltages = entry.value(SupportedVoltagesKey).toObject();
        // toInt gives 0 for a key that is missing, not a number or not whole: 1800 stays 1800, but
        // "1800" in quotes and 1.8 both become 0.
        features.insert(VxpDeviceConfig::MinVoltageFeature, voltages.value(MinKey).toInt());
        features.insert(VxpDeviceConfig::MaxVoltageFeature, voltages.value(MaxKey).toInt());
        features.insert(VxpDeviceConfig::TargetSuppHwInterfaces,
                        toStringList(entry.value(VxpDeviceConfig::TargetSuppHwInterfaces)));
        features.insert(VxpDeviceConfig::DetectTargetCfgFeature,
                        entry.value(VxpDeviceConfig::DetectTargetCfgFeature).toString());
        // These flags are stored for every architecture, false when the key is absent, unlike the
        // optional flags further down.
        for (const QString& key : {VxpDeviceConfig::HasExternalMemoryFeature, VxpDeviceConfig::SecurityDataFeature,
                                   VxpDeviceConfig::CustomChecksumFeature,
                                   VxpDeviceConfig::HasFixedResetConfigFeature})
            features.insert(key, entry.value(key).toBool());
        // Optional keys: their presence alone answers several lookups.
        for (const QString& key : {VxpDeviceConfig::TargetAccessPortsFeature, VxpDeviceConfig::TargetProgrammingMode,
                                   VxpDeviceConfig::TargetEccConfig}) {
            if (entry.contains(key))
                features.insert(key, toStringList(entry.value(key)));
        }
        // An absent flag stays absent instead of becoming false, which leaves lookups three states
        // to tell apart: missing, false and true.
        for (const QString& key : {VxpDeviceConfig::CustomFlashloaderFeature, VxpDeviceConfig::DebugCertificateFeature}) {
            if (entry.contains(key))
                features.insert(key, entry.value(key).toBool());
        }
        t.archFeatures.insert(name, features);
    }
}

// Sizes are hexadecimal text: "10000" and "0x10000" both give 65536. A JSON number reads as empty
// text and so fails, as do malformed text and a value beyond 32 bits; the failure is logged and
// gives 0 without stopping the load.
uint parseSize(const QJsonValue& value, const QString& die, const QString& key)
{
    bool ok = false;
    const uint size = value.toString().toUInt(&ok, 16);
    if (!ok)
        qWarning() << VxpDeviceConfig::Tag << "Die" << die << "has no hexadecimal" << key << "- taken as 0";
    return ok ? size : 0;
}

// Entries that share a die name are kept side by side, because the table is a multimap. Cfg is
// stored in each of them, if only as empty text; the other keys are stored only when present.
void readDies(const QJsonArray& dies, Tables& t)
{
    for (const QJsonValue& value : dies) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(NameKey).toString();
        qDebug() << VxpDeviceConfig::Tag << "Parsed target Die: " << name;

        QVariantMap die;
        die.insert(CfgKey, entry.value(CfgKey).toString());
        for (const QString& key : {ExtMemCfgKey, TargetArchKey}) {
            if (entry.contains(key))
                die.insert(key, entry.value(key).toString());
        }
        for (const QString& key : {VxpDeviceConfig::FlashRestrictionSizeFeature, VxpDeviceConfig::MainFlashSizeFeature}) {
            if (entry.contains(key))
                die.insert(key, parseSize(entry.value(key), name, key));
        }
        // For a die this key holds a list, whereas for a probe it holds a single text. A plain
        // text in the file would give an empty list here.
        if (entry.contains(VxpDeviceConfig::DeviceSeriesField))
            die.insert(VxpDeviceConfig::DeviceSeriesField, toStringList(entry.value(VxpDeviceConfig::DeviceSeriesField)));
        t.dies.insert(name, die);
    }
}

// Keeps the order of the file and does not merge duplicates. IdCode stays the text that was
// written; IrLen becomes 0 when it is missing or not a whole number.
void readKnownTaps(const QJsonArray& taps, Tables& t)
{
    for (const QJsonValue& value : taps) {
        const QJsonObject entry = value.toObject();
        t.knownTaps.append(QVariantMap{
            {NameKey, entry.value(NameKey).toString()},
            {IdCodeKey, entry.value(IdCodeKey).toString()},
            {IrLenKey, entry.value(IrLenKey).toInt()},
        });
    }
}

// Reads a 16-bit hexadecimal number: "1A2B" gives 6699. Empty text, foreign characters and values
// above FFFF, such as "12345", throw, which ends the whole load. The message arrives as a literal
// marked with QT_TR_NOOP and is translated only here.
quint16 parseUsbNumber(const QString& text, const char* failure)
{
    bool ok = false;
    const quint16 value = text.toUShort(&ok, 16);
    if (!ok)
        throw Exception(VxpDeviceConfig::tr(failure), ErrorCode::InvalidInput);
    return value;
}

// Gives each PID of an entry its own key: "0001,0002" makes two keys with the same VID and HwID,
// both pointing to one list of names.
void readKitNames(const QJsonArray& kits, Tables& t)
{
    for (const QJsonValue& value : kits) {
        const QJsonObject entry = value.toObject();
        const auto names = QSharedPointer<QStringList>::create(toStringList(entry.value(KitNamesKey)));
        // Splitting empty text still yields one empty piece, so an entry without a PID reaches
        // parseUsbNumber and throws instead of being skipped. A trailing comma has the same
        // effect.
        const QStringList pids = entry.value(PidKey).toString().split(QLatin1Char(','));
        for (const QString& pid : pids) {
            VxpDeviceConfig::KeyEntry key;
            key.vid = parseUsbNumber(entry.value(VidKey).toString(), QT_TR_NOOP("Incorrect VID value in the Kit names DB"));
            key.pid = parseUsbNumber(pid, QT_TR_NOOP("Incorrect PID value in the Kit names DB"));
            key.hwid = parseUsbNumber(entry.value(HwIdKey).toString(), QT_TR_NOOP("Incorrect HwID value in the Kit names DB"));
            // A key met again takes the later names. The earlier list lives on as long as another
            // PID of its entry refers to it.
            t.kitNames.insert(key, names);
        }
    }
}

} // namespace

// Reads and parses the whole file before touching the tables, so a missing file or bad JSON leaves
// them as they were. A bad number among the kit names is thrown after the other sections are
// filled in; the caller therefore has to pass a scratch object, as initialize does.
void DeviceConfigLoader::loadConfigFile(Tables& t)
{
    const QString path = applicationFile(VxpDeviceConfig::OocdVxpScriptsDir + QLatin1Char('/') +
                                         VxpDeviceConfig::OocdVxpConfigScriptName);
    QFile file(path);
    if (!file.exists()) {
        qCritical() << VxpDeviceConfig::Tag << "Cannot open VxpGui Device configuration file!";
        throw Exception(VxpDeviceConfig::tr("Error: VxpGui Configuration file not found!"), ErrorCode::InvalidInput);
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical() << VxpDeviceConfig::Tag << "Failed to open VxpGui Device Configuration file";
        throw Exception(VxpDeviceConfig::tr("Error: Failed to open VxpGui Device Configuration file"),
                        ErrorCode::InvalidInput);
    }
    QTextStream stream(&file);
    // The file is UTF-8 whatever the locale says.
    stream.setCodec("UTF-8");
    const QString text = stream.readAll();
    file.close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCritical().noquote() << VxpDeviceConfig::Tag
                              << QStringLiteral("Failed to get Device configuration, Bad JSON format: %1")
                                     .arg(error.errorString());
        throw Exception(VxpDeviceConfig::tr("Error: Could not get Device configuration"), ErrorCode::ConfigParseError);
    }
    qDebug() << VxpDeviceConfig::Tag << "Successfully got VxpGui Device configuration JSON";

    // A root that is not an object gives an empty object, and an absent section an empty array.
    // Either one loads as "no entries" without an exception; if no probe was read, isInitialized
    // stays false even after the install.
    const QJsonObject root = document.object();
    readProbes(root.value(ProbesSection).toArray(), t);
    readArchs(root.value(TargetArchsSection).toArray(), t);
    readDies(root.value(TargetDiesSection).toArray(), t);
    const QJsonObject vxpConfig = root.value(VxpConfigSection).toObject();
    t.logLevel = vxpConfig.value(LogLevelKey).toString();
    t.recoverMode = vxpConfig.value(RecoverModeKey).toBool();
    readKnownTaps(root.value(KnownTapsSection).toArray(), t);
    readKitNames(root.value(KitNamesSection).toArray(), t);
}

// The file is optional: without it the default path of Tables stays. A file that exists but cannot
// be opened or parsed throws, so it is not mistaken for an absent one.
void DeviceConfigLoader::loadDirsFile(Tables& t)
{
    const QString path = applicationFile(VxpDeviceConfig::VxpOocdpathFile);
    QFile file(path);
    if (!file.exists()) {
        qDebug().noquote() << QStringLiteral("Warn: Could not find the %1 file").arg(VxpDeviceConfig::VxpOocdpathFile);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << VxpDeviceConfig::Tag << QStringLiteral("Failed to open %1").arg(path);
        throw Exception(VxpDeviceConfig::tr("Error: Failed to open %1").arg(path), ErrorCode::InvalidInput);
    }
    QString oocdPath;
    QString error;
    if (!readOocdPathXml(&file, &oocdPath, &error)) {
        qCritical().noquote() << VxpDeviceConfig::Tag << QStringLiteral("Bad XML in %1: %2").arg(path, error);
        throw Exception(VxpDeviceConfig::tr("Error: Could not read %1: %2").arg(path, error),
                        ErrorCode::ConfigParseError);
    }
    // An empty path counts as not given and must not overwrite the default.
    if (!oocdPath.isEmpty())
        t.oocdPath = oocdPath;
}

// The local static is constructed once, even when several threads make the first call together.
// The object starts with empty tables, so lookups find nothing from the files until initialize has
// run.
QSharedPointer<VxpDeviceConfig> VxpDeviceConfig::instance()
{
    static const QSharedPointer<VxpDeviceConfig> theInstance(new VxpDeviceConfig);
    return theInstance;
}

VxpDeviceConfig::VxpDeviceConfig()
    : m_tables_p(std::make_shared<const Tables>())
{
}

VxpDeviceConfig::~VxpDeviceConfig() = default;

// The load mutex is held for the whole load, so a second thread waits and then finds the tables in
// place instead of reading the files again. The new tables are filled aside and installed after
// both files are read; an exception leaves the current ones untouched, and a later call tries
// again.
void VxpDeviceConfig::initialize()
{
    QMutexLocker loadLock(&m_load_mutex);
    // This takes the tables mutex while the load mutex is held, and install does the same. Code
    // that holds the tables mutex must not call initialize, or two threads could block each other.
    if (isInitialized()) {
        qDebug() << Tag << "VxpDeviceConfig instance is already initialized";
        return;
    }
    auto fresh = std::make_shared<Tables>();
    DeviceConfigLoader::loadConfigFile(*fresh);
    DeviceConfigLoader::loadDirsFile(*fresh);
    install(std::move(fresh));
}

// Judged by content, not by a flag: a loaded configuration without probes counts as not
// initialized, and the next initialize reads the files again.
bool VxpDeviceConfig::isInitialized() const
{
    return !tables()->probeCfg.isEmpty();
}

// Hands out a snapshot. The pointer is copied under the lock, after which the caller can read the
// tables without it, and they stay alive even if install swaps in others meanwhile. The
// constructor sets an empty set, so the result is not null before the first load either.
std::shared_ptr<const VxpDeviceConfig::Tables> VxpDeviceConfig::tables() const
{
    QMutexLocker lock(&m_tables_mutex);
    return m_tables_p;
}

// The argument must not be null, as its values are read right after the swap.
void VxpDeviceConfig::install(std::shared_ptr<const Tables> fresh)
{
    QMutexLocker lock(&m_tables_mutex);
    // The list keeps the replaced tables alive, so references into them outlast the swap. This has
    // to come before the assignment, which gives up the member's own hold on them.
    m_retired_tables.append(m_tables_p);
    m_tables_p = std::move(fresh);
    // These two members repeat values of the tables; setting them under the same lock keeps them
    // in step with the swap.
    oocdPath = m_tables_p->oocdPath;
    recoverMode = m_tables_p->recoverMode;
}

} // namespace Model
} // namespace Vexmor
