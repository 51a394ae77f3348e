// The program settings kept from one run to the next: the settings group
// "ProgramSettings" with the programming file, the Reset Chip choice and the
// verify regions per device.
#include "gui/settings/programsettingsview.h"

#include "model/vxmodelmetatypes.h"

#include <QDebug>
#include <QSettings>

namespace Vexmor {
namespace VxpGui {

using Model::DeviceFlashBankMap;

const QString ProgramSettingsView::SettingsGroup = QStringLiteral("ProgramSettings");
const QString ProgramSettingsView::PgmFileKey = QStringLiteral("pgm_file");
const QString ProgramSettingsView::ResetChipKey = QStringLiteral("reset_chip_after_pgm");
const QString ProgramSettingsView::FlashBanksKey = QStringLiteral("flash_banks");
const QString ProgramSettingsView::RemovedBanksKey = QStringLiteral("flash_banks_removed");
const QString ProgramSettingsView::FlashBanksVersionKey = QStringLiteral("flash_banks_version");

namespace {

// Reads one stored region map. Returns false, leaving `map` alone, when the
// value is not the map type (another type, or a value cut short that no
// longer parses as one).
bool readRegionMap(const QVariant& stored, ProgramSettingsView::RegionMap& map)
{
    if (stored.userType() != qMetaTypeId<DeviceFlashBankMap>())
        return false;
    map = stored.value<DeviceFlashBankMap>();
    return true;
}

} // namespace

void ProgramSettingsView::writeSettings()
{
    qDebug() << Tag << ">> ProgramSettingsView::writeSettings()";
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    settings.setValue(PgmFileKey, getFile());
    settings.setValue(ResetChipKey, shouldResetChipAfterProgram());

    // Stored regions this run could not read stay as they are, unless the
    // user has changed regions since: then this run's regions replace them.
    const bool keeping = m_keep_stored_banks || m_keep_stored_removed;
    if (keeping && m_regions_edited)
        qWarning() << Tag << "The stored verify regions that could not be read are replaced by this run's regions";
    if (!m_keep_stored_banks || m_regions_edited)
        settings.setValue(FlashBanksKey, QVariant::fromValue(m_flash_banks));
    if (!m_keep_stored_removed || m_regions_edited)
        settings.setValue(RemovedBanksKey, QVariant::fromValue(m_removed_banks));
    if (!keeping || m_regions_edited)
        settings.setValue(FlashBanksVersionKey, FlashBanksVersion);
    settings.endGroup();
    qDebug() << Tag << "<< ProgramSettingsView::writeSettings()";
}

void ProgramSettingsView::readSettings()
{
    qDebug() << Tag << ">> ProgramSettingsView::readSettings()";
    // The map's type must be known before the group is parsed, or its value
    // is lost for this run and for every later write of the settings file.
    Model::registerModelMetaTypes();
    QSettings settings;
    settings.beginGroup(SettingsGroup);
    setFile(settings.value(PgmFileKey, QString()).toString());
    enableResetChipCheckbox(settings.value(ResetChipKey, true).toBool());

    const bool hasBanks = settings.contains(FlashBanksKey);
    const bool hasRemoved = settings.contains(RemovedBanksKey);
    const QVariant version = settings.value(FlashBanksVersionKey);
    bool versionOk = false;
    const bool sameVersion = version.isValid() && version.toInt(&versionOk) == FlashBanksVersion && versionOk;
    m_keep_stored_banks = false;
    m_keep_stored_removed = false;

    if (!sameVersion && (hasBanks || hasRemoved)) {
        // Regions of another version are not ours to read, nor to throw away.
        qWarning() << Tag << "Stored verify regions have version" << version.toString() << "instead of"
                   << FlashBanksVersion << "; they are kept in the settings but not used";
        m_keep_stored_banks = hasBanks;
        m_keep_stored_removed = hasRemoved;
    } else {
        if (hasBanks) {
            if (readRegionMap(settings.value(FlashBanksKey), m_flash_banks)) {
                for (auto it = m_flash_banks.begin(); it != m_flash_banks.end();) {
                    if (it->isEmpty())
                        it = m_flash_banks.erase(it);
                    else
                        ++it;
                }
            } else {
                qWarning() << Tag << "Stored verify regions" << FlashBanksKey
                           << "cannot be read; they are kept in the settings but not used";
                m_keep_stored_banks = true;
            }
        }
        if (hasRemoved && !readRegionMap(settings.value(RemovedBanksKey), m_removed_banks)) {
            qWarning() << Tag << "Stored removed regions" << RemovedBanksKey
                       << "cannot be read; they are kept in the settings but not used";
            m_keep_stored_removed = true;
        }
    }
    settings.endGroup();
    qDebug() << Tag << "<< ProgramSettingsView::readSettings()";
}

} // namespace VxpGui
} // namespace Vexmor
