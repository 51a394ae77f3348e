// Placeholder until the program settings view is built: it only keeps the
// probe and the file.
#include "gui/settings/programsettingsview.h"

#include <QFileInfo>

namespace Vexmor {
namespace VxpGui {

ProgramSettingsView::ProgramSettingsView(QWidget* parent)
    : QTreeWidget(parent)
    , probe(QSharedPointer<Model::ProbeItem>::create())
{
    setColumnCount(2);
}

ProgramSettingsView::~ProgramSettingsView() = default;

void ProgramSettingsView::setParent(UiStateSource* window) { mainWindow = window; }
void ProgramSettingsView::setSibling(QWidget* s) { sibling = s; }

void ProgramSettingsView::setProbe(QSharedPointer<Model::ProbeItem> p)
{
    probe = p;
    rebuildTree();
}

void ProgramSettingsView::setFile(const QString& path)
{
    filePath = path;
    rebuildTree();
}

void ProgramSettingsView::rebuildTree() {}
QString ProgramSettingsView::getFile() const { return filePath; }
bool ProgramSettingsView::hasFile() const { return !filePath.isEmpty(); }

bool ProgramSettingsView::isBinaryFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix == QLatin1String("bin") || suffix == QLatin1String("elf");
}

QString ProgramSettingsView::getCurrentDie() const
{
    return probe->getCurrentTarget()->getParam(Model::Target::Param::Die).toString();
}

bool ProgramSettingsView::shouldResetChipAfterProgram() const { return false; }
void ProgramSettingsView::enableResetChipCheckbox(bool) {}
void ProgramSettingsView::enableVerifyAction(bool) {}
qint64 ProgramSettingsView::getOffset() const { return 0; }

QList<Model::FlashBank>& ProgramSettingsView::getFlashBanks()
{
    const auto target = probe->getCurrentTarget();
    return flashBanks[target->archName + QLatin1Char('-') + target->getParam(Model::Target::Param::Die).toString()];
}

bool ProgramSettingsView::validateHexString(const QString&) { return true; }
bool ProgramSettingsView::validateOffset() const { return true; }
bool ProgramSettingsView::validateOffsetAndShowStatus() const { return true; }
bool ProgramSettingsView::validateFlashSizeLimit() const { return true; }
bool ProgramSettingsView::validateFlashSizeLimitAndShowStatus() const { return true; }
bool ProgramSettingsView::areFlashBanksValid() const { return true; }
bool ProgramSettingsView::validateFlashRegionsAndShowStatus() const { return true; }
void ProgramSettingsView::writeSettings() {}
void ProgramSettingsView::readSettings() {}

QMenu* ProgramSettingsView::getVerifyRegionsMenu()
{
    if (!regionsMenu)
        regionsMenu = new QMenu(QStringLiteral("Verify &Regions"), this);
    return regionsMenu;
}

QSize ProgramSettingsView::sizeHint() const { return QTreeWidget::sizeHint(); }
QSize ProgramSettingsView::minimumSizeHint() const { return QTreeWidget::minimumSizeHint(); }
void ProgramSettingsView::onExpandCollapsed() {}

} // namespace VxpGui
} // namespace Vexmor
