/*
 * Loads the programmer options from QSettings into an editable map and saves them back; both paths
 * end by copying the telnet port from the map into an atomic. Edits to the map therefore stay
 * invisible to getTelnetPort() until a save. The constructor loads at once, so a new object
 * already holds stored or default values.
 */
#include "model/programmeroptionsmodel.h"

#include <QSettings>

namespace Vexmor {
namespace Model {

#define VXP_OPTIONS_TEXT(text) QString::fromUtf8(QT_TRANSLATE_NOOP("Vexmor::Model::ProgrammerOptionsModel", text))

const QString ProgrammerOptionsModel::UpgradeModeOption = QStringLiteral("upgrade_mode");
const QString ProgrammerOptionsModel::TelnetPortOption = QStringLiteral("openocd_telnet_port");
// The group and key texts locate the saved values; after changing one, earlier saved values are no
// longer found and the defaults apply.
const QString ProgrammerOptionsModel::SettingsGroup = QStringLiteral("PogrammerOptions");
const QString ProgrammerOptionsModel::UpgradeFwModeKey = QStringLiteral("upgrade_fw_mode");
const QString ProgrammerOptionsModel::TelnetPortKey = QStringLiteral("openocd_telnet_port");

const QString ProgrammerOptionsModel::UpgradeFirmwareOptionName = VXP_OPTIONS_TEXT("Upgrade Firmware");
const QString ProgrammerOptionsModel::TelnetPortOptionName = VXP_OPTIONS_TEXT("OpenOCD Telnet Port");
const QString ProgrammerOptionsModel::UpgradeFwModeAuto = VXP_OPTIONS_TEXT("Automatically");
const QString ProgrammerOptionsModel::UpgradeFwModeShowPopup = VXP_OPTIONS_TEXT("Show Pop-Up");
const QString ProgrammerOptionsModel::UpgradeFwModeIgnoreOption = VXP_OPTIONS_TEXT("Ignore");

#undef VXP_OPTIONS_TEXT

ProgrammerOptionsModel::ProgrammerOptionsModel()
{
    readSettings();
}

ProgrammerOptionsModel::~ProgrammerOptionsModel() = default;

void ProgrammerOptionsModel::readSettings()
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    options.insert(UpgradeModeOption, settings.value(UpgradeFwModeKey, UpgradeFwModeShowPopup).toString());
    // The default covers only a missing key: stored text such as "abc" fails toUInt() and gives 0,
    // not 4445.
    options.insert(TelnetPortOption,
                   static_cast<int>(settings.value(TelnetPortKey, static_cast<int>(DefaultTelnetPort)).toUInt()));
    settings.endGroup();
    publishTelnetPort();
}

void ProgrammerOptionsModel::writeSettings()
{
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    settings.setValue(UpgradeFwModeKey, options.value(UpgradeModeOption).toString());
    // A port missing from the map is saved as 0, and the next read then finds the key and keeps 0
    // instead of the default.
    settings.setValue(TelnetPortKey, static_cast<int>(options.value(TelnetPortOption).toUInt()));
    settings.endGroup();
    publishTelnetPort();
}

QString ProgrammerOptionsModel::getUpgradeFwMode() const
{
    return options.value(UpgradeModeOption).toString();
}

uint ProgrammerOptionsModel::getTelnetPort() const
{
    return m_telnet_port.load();
}

void ProgrammerOptionsModel::publishTelnetPort()
{
    m_telnet_port.store(options.value(TelnetPortOption).toUInt());
}

} // namespace Model
} // namespace Vexmor
