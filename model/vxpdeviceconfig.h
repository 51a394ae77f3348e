#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace Vexmor {
namespace Model {

// The process-wide device-configuration database, filled from
// "<application dir>/./scripts/vxpconfig.cfg" (JSON) and the optional
// "<application dir>/./vxpdirs.xml", and afterwards only read.
//
// Loading is all or nothing: initialize() parses both files into a fresh set
// of tables and installs them only when everything succeeded, so a failure
// anywhere leaves the configuration as it was (normally: not loaded).
//
// Threads: initialize() may be called from several threads; calls are
// serialised, and once a configuration with at least one probe entry is
// installed it is never written again. Every lookup is const and may run on
// any thread: it works on an immutable snapshot of the installed tables.
// References and pointers that lookups hand out stay valid as long as the
// configuration object lives.
class VxpDeviceConfig
{
    Q_DECLARE_TR_FUNCTIONS(VxpDeviceConfig)

public:
    enum LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

    // Key of the kit-names database: the probe's USB identity and the
    // hardware id its library reports.
    struct KeyEntry
    {
        quint16 vid = 0;
        quint16 pid = 0;
        quint16 hwid = 0;
        bool operator==(const KeyEntry& other) const
        {
            return vid == other.vid && pid == other.pid && hwid == other.hwid;
        }
    };

    // The process-wide instance, created empty on the first call.
    static QSharedPointer<VxpDeviceConfig> instance();

    // A separate, empty configuration; the program uses instance().
    VxpDeviceConfig();
    ~VxpDeviceConfig();
    VxpDeviceConfig(const VxpDeviceConfig&) = delete;
    VxpDeviceConfig& operator=(const VxpDeviceConfig&) = delete;

    // Loads the two files. Does nothing once a configuration with a probe
    // entry is installed. Throws Exception on a missing, unreadable or
    // malformed file or a bad kit entry, leaving the configuration unchanged.
    void initialize();
    // True once a configuration with at least one probe entry is installed.
    bool isInitialized() const;

    // --- by probe platform name (a product name, a kit name, or a kit name
    // followed by "_external") ---
    bool hasProbeTclConfig(const QString& platform) const;
    QString getProbeTclConfig(const QString& platform) const;
    QStringList getSupportedArchs(const QString& platform) const;
    bool isPowerMonitorSupported(const QString& platform) const;
    bool isProgressSupported(const QString& platform) const;
    QStringList getSupportedFormats(const QString& platform) const;
    bool hasTargetDie(const QString& platform) const;
    QString getTargetDie(const QString& platform) const;
    QString getDeviceSeries(const QString& platform) const;
    bool deviceHasProgrammingMode(const QString& platform) const;
    QStringList deviceGetProgrammingModes(const QString& platform) const;
    bool isEraseSupported(const QString& platform) const;
    bool isProgramSupported(const QString& platform) const;
    bool isReadSupported(const QString& platform) const;
    bool isVerifySupported(const QString& platform) const;
    // Erase, program, read or verify is supported.
    bool isConnectSupported(const QString& platform) const;

    // --- by target architecture name ---
    QString getDetectTargetConfig(const QString& arch) const;
    QStringList getSupportedInterfaces(const QString& arch) const;
    bool hasTargetExtMemConfig(const QString& arch) const;
    bool isSecurityDataSupported(const QString& arch) const;
    bool isCustomChecksumSupported(const QString& arch) const;
    uint getMinSupportedVoltage(const QString& arch) const;
    // 5000 mV for an architecture that is not listed.
    uint getMaxSupportedVoltage(const QString& arch) const;
    bool hasFixedResetConfig(const QString& arch) const;
    bool hasTargetAccessPort(const QString& arch) const;
    QStringList getSuppAccessPorts(const QString& arch) const;
    bool targetHasProgrammingMode(const QString& arch) const;
    QStringList targetGetProgrammingModes(const QString& arch) const;
    QStringList targetGetEccConfig(const QString& arch) const;
    bool isCustomFlashloaderSupported(const QString& arch) const;
    bool isDebugCertificateSupported(const QString& arch) const;

    // --- by die. A die name may have several entries; a lookup meets them
    // newest first (the last in the file first) and uses the first entry that
    // passes its test: architecture and series for the first three, the
    // architecture alone for the others. ---
    QString getTargetTclConfig(const QString& arch, const QString& die, const QString& series) const;
    bool hasTargetTclConfig(const QString& arch, const QString& die, const QString& series) const;
    // Empty text, with a critical log line, when the entry or its "ExtMemCfg" is missing.
    QString getTargetExtMemConfig(const QString& arch, const QString& die, const QString& series) const;
    bool hasFlashRestrictionSize(const QString& arch, const QString& die) const;
    uint getFlashRestrictionSize(const QString& arch, const QString& die) const;
    uint getMainFlashSize(const QString& arch, const QString& die) const;
    QStringList getDeviceSeries(const QString& arch, const QString& die) const;
    // The architectures of all dies listing the series (one per matching die,
    // so it may repeat); ["Unknown"], with a critical log line, when none does.
    QStringList getAllPlatformsBySeries(const QString& series) const;

    // --- JTAG identification; `idCodes` holds one IDCODE text per TAP of one device ---
    // The first known-TAP entry (map with "Name", "IdCode", "IrLen") that
    // matches. Throws Exception (empty message, NotFound) when none does.
    const QVariantMap& findJtagTapIdCodes(const QStringList& idCodes) const;
    // An entry matches and its architecture is listed.
    bool hasJtagIdCode(const QStringList& idCodes) const;
    // (IR length, architecture) of the matching entry; (0, "") when none.
    QPair<uint, QString> findTargetByJtagIdCode(const QStringList& idCodes) const;

    // --- fixed tables (the architecture is not consulted) ---
    QList<uint> getSFlashRestrictions(const QString& arch) const;
    // The level's translated text; "Unknown restriction" for another level.
    QString getSFlashRestrictionDesc(const QString& arch, uint level) const;
    // The lowest level whose translated text equals `text`; 0 when none.
    uint getSFlashRestrictionByDesc(const QString& arch, const QString& text) const;
    // Display name of an access port; the name itself when it is not in the table.
    QString getAccessPortName(const QString& accessPort) const;
    // "debug", "info", "warn", anything else (empty text included) is Error.
    LogLevel getVxpLogLevel() const;

    // The kit names listed for (vid, pid, low 16 bits of hwid), or an empty
    // list. Never null; valid as long as the configuration lives.
    const QStringList* getSuppKitNames(quint16 vid, quint16 pid, uint hwid) const;

    // --- what the window's selectors can come to show, sorted, each once ---
    // Every kit name of the kit-names database.
    QStringList getAllKitNames() const;
    // Every target architecture that a probe entry lists.
    QStringList getAllSupportedArchs() const;

    // Read directly by the back end. Both are written only by initialize()
    // when it installs a configuration; read them on a thread that has called
    // initialize() (which orders the read after that write).
    QString oocdPath = QStringLiteral("./openocd");
    bool recoverMode = true;

    static const QString Tag;
    static const QString OocdVxpScriptsDir;
    static const QString OocdVxpConfigScriptName;
    static const QString VxpOocdpathFile;

    // Keys of the stored feature maps.
    static const QString TargetDieFeature;
    static const QString DeviceSeriesField;
    static const QString TargetProgrammingMode;
    static const QString DetectTargetCfgFeature;
    static const QString HasExternalMemoryFeature;
    static const QString SecurityDataFeature;
    static const QString CustomChecksumFeature;
    static const QString MinVoltageFeature;
    static const QString MaxVoltageFeature;
    static const QString TargetSuppHwInterfaces;
    static const QString TargetAccessPortsFeature;
    static const QString TargetEccConfig;
    static const QString CustomFlashloaderFeature;
    static const QString DebugCertificateFeature;
    static const QString HasFixedResetConfigFeature;
    static const QString FlashRestrictionSizeFeature;
    static const QString MainFlashSizeFeature;

    // System-flash restriction levels with their untranslated texts
    // (translation context "QCoreApplication").
    static const QMap<uint, QString> Tolva6SflashRestrictions;
    // Access-port names with their display names.
    static const QMap<QString, QString> Tolva64AccessPortNames;

    // The loaded tables (defined beside the loader).
    struct Tables;

private:
    std::shared_ptr<const Tables> tables() const;
    void install(std::shared_ptr<const Tables> fresh);

    QMutex m_load_mutex;
    mutable QMutex m_tables_mutex;
    std::shared_ptr<const Tables> m_tables_p;
    // Configurations replaced by a later load (only while no probe entry was
    // loaded); kept so that references handed out earlier stay valid.
    QList<std::shared_ptr<const Tables>> m_retired_tables;
};

uint qHash(const VxpDeviceConfig::KeyEntry& key, uint seed = 0);

} // namespace Model
} // namespace Vexmor
