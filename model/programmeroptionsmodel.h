#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>

namespace Vexmor {
namespace Model {

// The two programmer options (firmware-upgrade mode, OpenOCD telnet port)
// with their place in the application settings.
//
// Threads: `options`, readSettings(), writeSettings() and getUpgradeFwMode()
// belong to the GUI thread. getTelnetPort() may be called from any thread
// (the OpenOCD worker calls it at each connect): it answers the port that the
// last readSettings() or writeSettings() published, so the worker never reads
// the map while the options dialog edits it. An edit of `options` therefore
// takes effect for the worker once writeSettings() has run, as the dialog's
// OK does.
class ProgrammerOptionsModel : public QObject
{
    Q_OBJECT

public:
    ProgrammerOptionsModel();
    ~ProgrammerOptionsModel() override;

    void readSettings();
    void writeSettings();

    // The text under UpgradeModeOption; empty when the key is missing.
    QString getUpgradeFwMode() const;
    // The published port (see above); 0 when the option was missing or not a number.
    uint getTelnetPort() const;

    // Option values by key; the options dialog edits this map directly.
    QMap<QString, QVariant> options;

    // Keys of `options`.
    static const QString UpgradeModeOption;
    static const QString TelnetPortOption;

    // Settings group and keys.
    static const QString SettingsGroup;
    static const QString UpgradeFwModeKey;
    static const QString TelnetPortKey;
    static constexpr uint DefaultTelnetPort = 4445;

    // Untranslated source texts (translation context of this class). The mode
    // is stored and compared as its text.
    static const QString UpgradeFirmwareOptionName;
    static const QString TelnetPortOptionName;
    static const QString UpgradeFwModeAuto;
    static const QString UpgradeFwModeShowPopup;
    static const QString UpgradeFwModeIgnoreOption;

private:
    void publishTelnetPort();

    std::atomic<uint> m_telnet_port{0};
};

} // namespace Model
} // namespace Vexmor
