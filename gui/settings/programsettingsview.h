#pragma once

#include "gui/settings/settingstreewidget.h"
#include "gui/settings/uistate.h"
#include "model/flashbank.h"
#include "model/probeitem.h"
#include "model/vxcommontypes.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTreeWidget>

class QComboBox;

namespace Vexmor {
namespace VxpGui {

class BankAddressLineEdit;
class FileSettingLabel;

// The upper tree of the settings dock: the programming file and the current
// target's options, with the verify regions while a target is connected.
// Every edit is written at once into the current probe's current target.
//
// The rows are rebuilt whole whenever the file, the probe or the regions
// change; editors of the previous build are retired with deleteLater, so an
// editor whose own handler led to the rebuild is never destroyed under it.
// Editors carry object names for the window and the tests: "fileLabel",
// "offsetEdit", "resetChipCheckBox", "externalMemoryCheckBox",
// "securityDataCheckBox", "targetApComboBox", "flashSizeLimitEdit",
// "programmingModeComboBox", "eccConfigComboBox", "flashloaderSetting" with
// "flashloaderComboBox", "debugCertificateSetting" with
// "debugCertificateComboBox", and per region row n "regionStart_<n>" and
// "regionEnd_<n>".
//
// Implementation by concern: programsettingsview.cpp (construction, rebuild,
// hints, fitting), programsettingsview_rows.cpp (the rows and their edits),
// programsettingsview_validation.cpp, programsettingsview_settings.cpp
// (the "ProgramSettings" group) and programsettingsview_regions.cpp (the
// region list, its menu and operations).
class ProgramSettingsView : public SettingsTreeWidget
{
    Q_OBJECT

public:
    using FlashBankList = QList<Vexmor::Model::FlashBank>;
    using RegionMap = QMap<QString, FlashBankList>;

    explicit ProgramSettingsView(QWidget* parent = nullptr);
    ~ProgramSettingsView() override;

    using SettingsTreeWidget::setParent;
    // Whose user-interface state the tree reads; does not change the widget's parent.
    void setParent(UiStateSource* window);
    void setSibling(QWidget* sibling);
    void setProbe(QSharedPointer<Vexmor::Model::ProbeItem> probe);
    void setFile(const QString& path);
    void rebuildTree();

    QString getFile() const;
    bool hasFile() const;
    // A suffix of "bin" or "elf", in any case, is a binary image that is
    // programmed at an offset.
    static bool isBinaryFile(const QString& path);
    QString getCurrentDie() const;
    bool shouldResetChipAfterProgram() const;
    void enableResetChipCheckbox(bool checked);
    void enableVerifyAction(bool enable);

    // What the main window puts into its Program and Verify commands.
    qint64 getOffset() const;
    // The current device's region list (created empty when absent). Callers
    // copy it; the editors write through the map, so a copy never changes.
    FlashBankList& getFlashBanks();
    // "<archName>-<die>" of the current target.
    QString getDeviceKey() const;

    static bool validateHexString(const QString& text);
    bool validateOffset() const;
    bool validateOffsetAndShowStatus() const;
    bool validateFlashSizeLimit() const;
    bool validateFlashSizeLimitAndShowStatus() const;
    bool areFlashBanksValid() const;
    // What a Verify needs: valid regions and, where the device shows its
    // region list, at least one of them enabled. Shows nothing.
    bool areVerifyRegionsUsable() const;
    // Also refuses a device whose shown region list has no enabled region:
    // a Verify with it would check nothing.
    bool validateFlashRegionsAndShowStatus() const;

    void writeSettings();
    void readSettings();

    // The "Verify &Regions" menu, made on the first call.
    QMenu* getVerifyRegionsMenu();
    void addAddRegionAction(QMenu* menu);
    void addReloadRegionsAction(QMenu* menu);
    void addUndoAction(QMenu* menu);
    void addRedoAction(QMenu* menu);
    void addVerifyAction(QMenu* menu);
    // The shared actions; null until first added to a menu.
    QAction* undoRegionsAction() const { return m_undo_action_p; }
    QAction* redoRegionsAction() const { return m_redo_action_p; }
    QAction* verifyRegionsAction() const { return m_verify_action_p; }

    // --- used by the region editors ---
    // The region at `position` of the list under `key`; null when there is none.
    Vexmor::Model::FlashBank* regionAt(const QString& key, int position);
    // The banks the device reported at connect (the target's FlashBanks).
    FlashBankList deviceBanks() const;
    // Removes that region (the editor's Remove Region) and rebuilds.
    void removeRegion(const QString& key, int position);
    // A region address was typed (not a rebuild's own check).
    void noteRegionEdited();
    // Emits statusMessage(Error, text, 0).
    void reportError(const QString& text) const;
    // How a region's two address texts fare: each must be a hex value, and
    // the first bank that holds the start must hold the end too.
    struct RegionCheck
    {
        enum class Range { Fits, Outside, EndOutside };
        bool startFormat = false; // the start is no hex value
        bool endFormat = false;   // the end is no hex value
        Range range = Range::Fits; // for two hex values only
    };
    static RegionCheck checkRegion(const QString& start, const QString& end, const FlashBankList& banks);
    static QString invalidAddressMessage(const QString& text);
    static QString invalidRangeMessage(const QString& start, const QString& end);


    static const QString Tag;
    static const QString FileSetting;
    static const QString OffsetSetting;
    static const QString ResetAfterProgramSetting;
    static const QString VerfiyRangesSetting;
    static const QString VerfiyRegionsMenu;
    static const QString ExternalMemorySetting;
    static const QString ProgramSecurityDataSetting;
    static const QString FlashRestrictionSizeSetting;
    static const QString Tolva64TargetAPSetting;
    static const QString TargetProgrammingMode;
    static const QString TargetECC_Config;
    static const QString FlashloaderSetting;
    static const QString DebugCertificateSetting;
    static const QString ErrorIconResource;

    // The settings group and its keys.
    static const QString SettingsGroup;
    static const QString PgmFileKey;
    static const QString ResetChipKey;
    static const QString FlashBanksKey;
    static const QString RemovedBanksKey;
    static const QString FlashBanksVersionKey;
    static constexpr int FlashBanksVersion = 2;

signals:
    void openFile();
    void verifyChecksum();
    void activateCustomChecksumMenu(bool activate);
    void statusMessage(Vexmor::Model::StatusType type, QString msg, int duration = 0);
    void validateUserInput();

public slots:
    void onExpandCollapsed();
    void onContextMenuRequested(const QPoint& pos);

private slots:
    void onItemClicked(QTreeWidgetItem* item, int column);
    void onSelectionChanged();
    void onItemExpanded(QTreeWidgetItem* item);
    void onItemCollapsed(QTreeWidgetItem* item);
    void onHeaderGeometriesChanged();
    void onAddRegion();
    void onReloadRegions();
    void onUndoRegions();
    void onRedoRegions();
    void onVerifyRegions();

private:
    UiState::State uiState() const;
    bool isConnected() const;
    QSharedPointer<Vexmor::Model::Target> currentTarget() const;
    static QString deviceKeyOf(const Vexmor::Model::Target& target);

    // --- rebuild (programsettingsview.cpp) ---
    QString retireRegionEditors();
    void retireEditors();
    QTreeWidgetItem* addRow(const QString& label, QWidget* editor);
    void lockRow(QTreeWidgetItem* row, bool locked);
    QTreeWidgetItem* findRow(const QString& label) const;
    int extraHeight() const override;

    // --- rows and edits (programsettingsview_rows.cpp) ---
    void buildRows(const QSharedPointer<Vexmor::Model::Target>& target, const QString& focusedAddress);
    void addFileRow();
    void addOffsetRow();
    void addResetChipRow(bool checked);
    void addExternalMemoryRow(const QSharedPointer<Vexmor::Model::Target>& target);
    void addSecurityDataRow(const QSharedPointer<Vexmor::Model::Target>& target);
    void addTargetApRow(const QSharedPointer<Vexmor::Model::Target>& target);
    void addFlashSizeLimitRow(const QSharedPointer<Vexmor::Model::Target>& target);
    void addChoiceRow(const QSharedPointer<Vexmor::Model::Target>& target, const QString& label,
                      Vexmor::Model::Target::Param param, const QString& objectName);
    void addFlashloaderRow(const QSharedPointer<Vexmor::Model::Target>& target);
    void addDebugCertificateRow(const QSharedPointer<Vexmor::Model::Target>& target);
    struct FileChoice;
    void addFileChoiceRow(const QSharedPointer<Vexmor::Model::Target>& target, const FileChoice& choice, bool fixed);
    void showExternalMemoryFor(const QSharedPointer<Vexmor::Model::Target>& target);
    void markMissingFiles(QComboBox* combo, const QString& missingText);
    // Writes an edit into the target and marks it modified; a parameter the
    // target's family does not hold is never added (the probe's stored record
    // holds exactly the family's parameters).
    bool writeTargetParam(const QSharedPointer<Vexmor::Model::Target>& target, Vexmor::Model::Target::Param param,
                          const QVariant& value);

    // --- the region list (programsettingsview_regions.cpp) ---
    void buildRegionList(QTreeWidgetItem* row, const QSharedPointer<Vexmor::Model::Target>& target,
                         const QString& focusedAddress);
    QAction* sharedAction(QAction*& action, const QString& text, const QString& shortcut, bool enabled,
                          void (ProgramSettingsView::*slot)());
    QAction* sharedUndoAction();
    QAction* sharedRedoAction();
    QAction* sharedVerifyAction();
    bool hasEnabledRegion() const;
    void snapshotForUndo(const QString& key);

    // --- validation (programsettingsview_validation.cpp) ---
    static bool isValidOffsetText(const QString& text);
    static bool isHexValue(const QString& text, quint64* value = nullptr);
    QLineEdit* flashSizeLimitEdit() const;
    enum class RegionFault { None, StartFormat, EndFormat, Range };
    RegionFault checkRegionRow(QTreeWidgetItem* row, QString* faultText) const;

    UiStateSource* m_main_window_p = nullptr;
    QWidget* m_sibling_p = nullptr;
    QPointer<FileSettingLabel> m_file_label_p;
    QString m_file_path;
    QPointer<QCheckBox> m_reset_chip_check_box_p;
    // The Reset Chip state while no check box exists (before the first rebuild).
    bool m_reset_chip_checked = false;
    QPointer<QLineEdit> m_offset_edit_p;
    QString m_offset_text = QStringLiteral("0x0");
    QPointer<QLineEdit> m_flash_size_edit_p;
    QPointer<QCheckBox> m_external_memory_check_box_p;
    QTreeWidgetItem* m_external_memory_row_p = nullptr;
    QMenu* m_regions_menu_p = nullptr;
    QAction* m_undo_action_p = nullptr;
    QAction* m_redo_action_p = nullptr;
    QAction* m_verify_action_p = nullptr;
    int m_header_height = 0;
    QString m_selected_setting;
    RegionMap m_flash_banks;
    RegionMap m_undo_banks;
    RegionMap m_redo_banks;
    RegionMap m_removed_banks;
    QList<QTreeWidgetItem*> m_region_items;
    // The Verify Regions row of the last rebuild, when it took part in it.
    QTreeWidgetItem* m_regions_row_p = nullptr;
    bool m_regions_active = false;
    bool m_regions_expanded = false;
    QSharedPointer<Vexmor::Model::ProbeItem> m_probe_p;
    bool m_reload_regions = false;
    // Every editor made by the last rebuild, retired by the next.
    QList<QPointer<QWidget>> m_editors;
    bool m_rebuilding = false;

    // Stored region maps that could not be read (another version, another
    // type, a damaged value) stay in the settings as they are, unless the
    // user changed regions in this run.
    bool m_keep_stored_banks = false;
    bool m_keep_stored_removed = false;
    bool m_regions_edited = false;
    // The device whose missing main flash size was logged last.
    mutable QString m_unknown_flash_size_logged;
};

} // namespace VxpGui
} // namespace Vexmor
