#pragma once

#include "gui/settings/uistate.h"
#include "model/flashbank.h"
#include "model/probeitem.h"
#include "model/vxcommontypes.h"

#include <QList>
#include <QMenu>
#include <QSharedPointer>
#include <QString>
#include <QTreeWidget>

namespace Vexmor {
namespace VxpGui {

// The upper tree of the settings dock: the programming file and the current
// target's options, with the verify regions while a target is connected.
// Every edit is written at once into the current probe's current target.
class ProgramSettingsView : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ProgramSettingsView(QWidget* parent = nullptr);
    ~ProgramSettingsView() override;

    using QTreeWidget::setParent;
    // Whose user-interface state the tree reads; does not change the widget's parent.
    void setParent(UiStateSource* window);
    void setSibling(QWidget* sibling);
    void setProbe(QSharedPointer<Vexmor::Model::ProbeItem> probe);
    void setFile(const QString& path);
    void rebuildTree();

    QString getFile() const;
    bool hasFile() const;
    static bool isBinaryFile(const QString& path);
    QString getCurrentDie() const;
    bool shouldResetChipAfterProgram() const;
    void enableResetChipCheckbox(bool checked);
    void enableVerifyAction(bool enable);

    // What the main window puts into its Program and Verify commands.
    qint64 getOffset() const;
    QList<Vexmor::Model::FlashBank>& getFlashBanks();

    static bool validateHexString(const QString& text);
    bool validateOffset() const;
    bool validateOffsetAndShowStatus() const;
    bool validateFlashSizeLimit() const;
    bool validateFlashSizeLimitAndShowStatus() const;
    bool areFlashBanksValid() const;
    bool validateFlashRegionsAndShowStatus() const;

    void writeSettings();
    void readSettings();

    // The "Verify &Regions" menu, made on the first call.
    QMenu* getVerifyRegionsMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void openFile();
    void verifyChecksum();
    void activateCustomChecksumMenu(bool activate);
    void statusMessage(Vexmor::Model::StatusType type, QString msg, int duration = 0);
    void validateUserInput();

public slots:
    void onExpandCollapsed();

private:
    UiStateSource* mainWindow = nullptr;
    QWidget* sibling = nullptr;
    QSharedPointer<Vexmor::Model::ProbeItem> probe;
    QString filePath;
    QMap<QString, QList<Vexmor::Model::FlashBank>> flashBanks;
    QMenu* regionsMenu = nullptr;
};

} // namespace VxpGui
} // namespace Vexmor
