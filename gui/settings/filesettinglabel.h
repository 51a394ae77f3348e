#pragma once

#include <QLabel>

namespace Vexmor {
namespace VxpGui {

// The File row's editor: shows the programming file's path and draws a "..."
// area at its right end; a release inside that area asks for another file.
class FileSettingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit FileSettingLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~FileSettingLabel() override;

    // Where the "..." image is drawn, in the label's own coordinates.
    QRectF ellipsisRect() const;
    // Whether a release at (x, y) hits the "..." area.
    bool hitsEllipsis(int x, int y) const;

    static const QString EllipsisIconResource;

signals:
    void openFileDialog();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace VxpGui
} // namespace Vexmor
