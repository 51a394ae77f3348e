// The probe settings view: the settings dock fitted around both trees of
// the dock.
#include "gui/settings/probesettingsview.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QTimer>

namespace Vexmor {
namespace VxpGui {

namespace {
constexpr int DockMaximumHeight = 1000;
constexpr int FitTimerMs = 1;
} // namespace

void ProbeSettingsView::onHeaderGeometriesChanged()
{
    if (header()->height() == headerHeight)
        return;
    headerHeight = header()->height();
    onExpandCollapsed();
}

void ProbeSettingsView::onExpandCollapsed()
{
    fitLabelColumn();
    updateGeometry();
    const int height = fitDock(sibling);
    if (height == 0)
        return;
    // Laid out exactly around both trees first; afterwards the user may
    // enlarge the dock, but not make it smaller than the fit.
    auto* dock = qobject_cast<QDockWidget*>(parentWidget()->parentWidget());
    QTimer::singleShot(FitTimerMs, Qt::PreciseTimer, dock, [dock, height] {
        dock->setMaximumHeight(qMax(DockMaximumHeight, height));
        dock->setMinimumHeight(height);
    });
}

} // namespace VxpGui
} // namespace Vexmor
