#include "gui/settings/settingstreewidget.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QLayout>
#include <QStyle>
#include <QStyledItemDelegate>

namespace Vexmor {
namespace VxpGui {

namespace {

// Every row as high as the trees' rows have always been. A style sheet on the
// tree would say the same, but it puts every editor in the tree under Qt's
// style-sheet style, which keeps something of each editor it has styled: the
// trees make their editors anew at every state change, and the heap grew
// with every connect.
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(SettingsTreeWidget::RowHeight);
        return size;
    }
};

} // namespace

SettingsTreeWidget::SettingsTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
    setItemDelegate(new RowHeightDelegate(this));
}

SettingsTreeWidget::~SettingsTreeWidget() = default;

int SettingsTreeWidget::extraHeight() const
{
    return 0;
}

int SettingsTreeWidget::recursiveHeightHint(const QModelIndex& index, QAbstractItemModel* model) const
{
    int height = 0;
    if (index.isValid()) {
        // The row as the tree lays it out: the taller of its texts and its
        // editors (a combo box is taller than a text row).
        height = qMax(0, indexRowSizeHint(index));
        if (!isExpanded(index))
            return height;
    }
    if (!model->hasChildren(index))
        return height;
    const int rows = model->rowCount(index);
    for (int row = 0; row < rows; ++row) {
        if (!isRowHidden(row, index))
            height += recursiveHeightHint(model->index(row, 0, index), model);
    }
    return height;
}

int SettingsTreeWidget::headerHeightHint() const
{
    if (header()->isHidden())
        return 0;
    // As the tree sizes its header, also before it is first shown.
    return qBound(header()->minimumHeight(), header()->sizeHint().height(), header()->maximumHeight());
}

QSize SettingsTreeWidget::calculateSize() const
{
    const QSize plain = QAbstractScrollArea::sizeHint();
    if (!model())
        return plain;
    return QSize(plain.width(),
                 recursiveHeightHint(rootIndex(), model()) + headerHeightHint() + 2 * frameWidth() + extraHeight());
}

QSize SettingsTreeWidget::sizeHint() const
{
    return calculateSize();
}

QSize SettingsTreeWidget::minimumSizeHint() const
{
    return calculateSize();
}

void SettingsTreeWidget::fitLabelColumn()
{
    // Labels are never cut: "Program Security Data" or "Sflash Restrictions"
    // need more than the usual width in many fonts.
    header()->resizeSection(0, qMax(LabelColumnWidth, sizeHintForColumn(0)));
}

int SettingsTreeWidget::fitDock(QWidget* sibling)
{
    QWidget* holder = parentWidget();
    auto* dock = holder ? qobject_cast<QDockWidget*>(holder->parentWidget()) : nullptr;
    if (!dock)
        return 0;
    if (sibling)
        sibling->updateGeometry();

    int height = 0;
    if (dock->widget() == holder && holder->layout() && dock->layout()) {
        // The dock's own layout knows both trees with the holder's margins
        // and spacing, the title and the frame. The dock bounds that answer
        // by its own limits, so they go first.
        dock->setMinimumHeight(0);
        dock->setMaximumHeight(QWIDGETSIZE_MAX);
        holder->updateGeometry();
        height = dock->sizeHint().height();
    } else {
        height = sizeHint().height() + (sibling ? sibling->sizeHint().height() : 0) +
                 dock->style()->pixelMetric(QStyle::PM_TitleBarHeight) +
                 dock->style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin);
    }
    dock->setMinimumHeight(height);
    dock->setMaximumHeight(height);
    return height;
}

} // namespace VxpGui
} // namespace Vexmor
