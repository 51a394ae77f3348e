#pragma once

#include <QTreeWidget>

namespace Vexmor {
namespace VxpGui {

// What the two trees of the settings dock share: they ask for exactly the
// height of their visible rows (each row as it is laid out, with its editors),
// keep every label readable, and fit the dock around both of them.
class SettingsTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit SettingsTreeWidget(QWidget* parent = nullptr);
    ~SettingsTreeWidget() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The plain hint's width; the rows' height with the header and the frame.
    QSize calculateSize() const;
    int recursiveHeightHint(const QModelIndex& index, QAbstractItemModel* model) const;

    // The label column's width when every label fits in it.
    static constexpr int LabelColumnWidth = 175;
    // The height of a row of text; a row with an editor is as high as the editor.
    static constexpr int RowHeight = 19;

protected:
    // Height added below the rows.
    virtual int extraHeight() const;
    int headerHeightHint() const;
    void fitLabelColumn();
    // When the tree sits in the settings dock (tree, holder widget, dock),
    // fixes the dock's height to hold this tree and its sibling exactly and
    // returns that height; 0 without such a dock.
    int fitDock(QWidget* sibling);
};

} // namespace VxpGui
} // namespace Vexmor
