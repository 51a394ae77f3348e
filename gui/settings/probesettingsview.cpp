// Placeholder until the probe settings view is built: it only keeps the probe.
#include "gui/settings/probesettingsview.h"

namespace Vexmor {
namespace VxpGui {

const QString ProbeSettingsView::InterfaceSetting = QStringLiteral("Interface");
const QString ProbeSettingsView::JtagChainSetting = QStringLiteral("JTAG Chain");
const QString ProbeSettingsView::FrequencySetting = QStringLiteral("Clock (KHz)");
const QString ProbeSettingsView::VoltageSetting = QStringLiteral("Voltage (V)");
const QString ProbeSettingsView::ResetTypeSetting = QStringLiteral("Reset Type");
const QString ProbeSettingsView::SFlashRestrictionsSetting = QStringLiteral("Sflash Restrictions");

ProbeSettingsView::ProbeSettingsView(QWidget* parent)
    : QTreeWidget(parent)
{
    setColumnCount(2);
}

ProbeSettingsView::~ProbeSettingsView() = default;

void ProbeSettingsView::setProbe(QSharedPointer<Model::ProbeItem> p)
{
    probe = p;
    setEnabled(true);
}

void ProbeSettingsView::setSibling(QWidget* s) { sibling = s; }
bool ProbeSettingsView::isUserInputValid() const { return true; }
bool ProbeSettingsView::isVoltageAllowed(const Model::ProbeItem&, uint) const { return true; }
bool ProbeSettingsView::askOverVoltage(const Model::ProbeItem&, uint) { return false; }
uint ProbeSettingsView::highestSafeVoltage(const Model::ProbeItem&) const { return 0; }
QString ProbeSettingsView::voltageText(uint mv) { return QString::number(mv / 1000.0, 'f', 2); }
QSize ProbeSettingsView::sizeHint() const { return QTreeWidget::sizeHint(); }
QSize ProbeSettingsView::minimumSizeHint() const { return QTreeWidget::minimumSizeHint(); }
void ProbeSettingsView::onExpandCollapsed() {}
void ProbeSettingsView::onJtagTargetSelected() {}
void ProbeSettingsView::onVoltageChanged(QString) {}

} // namespace VxpGui
} // namespace Vexmor
