// The probe settings view: its height, and the settings dock fitted around
// both trees of the dock.
#include "gui/settings/probesettingsview.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QLayout>
#include <QStyle>
#include <QTimer>

namespace Vexmor {
namespace VxpGui {

namespace {
constexpr int DockMaximumHeight = 1000;
constexpr int FitTimerMs = 1;
} // namespace

QSize ProbeSettingsView::sizeHint() const
{
    return calculateSize();
}

QSize ProbeSettingsView::minimumSizeHint() const
{
    return calculateSize();
}

QSize ProbeSettingsView::calculateSize() const
{
    const QSize hint = QAbstractScrollArea::sizeHint();
    if (!model())
        return hint;
    return QSize(hint.width(), recursiveHeightHint(rootIndex(), model()) + headerHeightHint() + 2 * frameWidth());
}

int ProbeSettingsView::recursiveHeightHint(QModelIndex index, QAbstractItemModel* m) const
{
    int height = 0;
    if (index.isValid()) {
        // The row as the view lays it out: the taller of its texts and its
        // editors.
        height = qMax(0, indexRowSizeHint(index));
        if (!isExpanded(index))
            return height;
    }
    const int rows = m->rowCount(index);
    for (int row = 0; row < rows; ++row) {
        if (!isRowHidden(row, index))
            height += recursiveHeightHint(m->index(row, 0, index), m);
    }
    return height;
}

int ProbeSettingsView::headerHeightHint() const
{
    if (header()->isHidden())
        return 0;
    // As the tree sizes its header.
    return qBound(header()->minimumHeight(), header()->sizeHint().height(), header()->maximumHeight());
}

void ProbeSettingsView::onHeaderGeometriesChanged()
{
    if (header()->height() == headerHeight)
        return;
    headerHeight = header()->height();
    onExpandCollapsed();
}

void ProbeSettingsView::fitLabelColumn()
{
    // The labels are never cut: "Sflash Restrictions" or a chain target two
    // levels deep need more than the usual width in many fonts.
    header()->resizeSection(0, qMax(LabelColumnWidth, sizeHintForColumn(0)));
}

void ProbeSettingsView::onExpandCollapsed()
{
    fitLabelColumn();
    updateGeometry();
    QWidget* holder = parentWidget();
    auto* dock = holder ? qobject_cast<QDockWidget*>(holder->parentWidget()) : nullptr;
    if (!dock)
        return;
    if (sibling)
        sibling->updateGeometry();

    int height = 0;
    if (dock->widget() == holder && holder->layout() && dock->layout()) {
        // What the dock's own layout asks around its content: both trees
        // with the holder's margins and spacing, the title and the frame.
        // The dock bounds that answer by its own limits, so they go first.
        dock->setMinimumHeight(0);
        dock->setMaximumHeight(QWIDGETSIZE_MAX);
        holder->updateGeometry();
        height = dock->sizeHint().height();
    } else {
        height = sizeHint().height() + (sibling ? sibling->sizeHint().height() : 0) +
                 dock->style()->pixelMetric(QStyle::PM_TitleBarHeight) +
                 dock->style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin);
    }

    // Laid out exactly around both trees first; afterwards the user may
    // enlarge the dock, but not make it smaller than the fit.
    dock->setMinimumHeight(height);
    dock->setMaximumHeight(height);
    QTimer::singleShot(FitTimerMs, Qt::PreciseTimer, dock, [dock, height] {
        dock->setMaximumHeight(qMax(DockMaximumHeight, height));
        dock->setMinimumHeight(height);
    });
}

} // namespace VxpGui
} // namespace Vexmor
