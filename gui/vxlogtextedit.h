#pragma once

#include "model/vxcommontypes.h"

#include <QColor>
#include <QString>
#include <QTextEdit>

namespace Vexmor {
namespace VxpGui {

// The log view: every logMessage line of the window and both fronts, shown
// with a coloured level prefix; the progress lines of one run share a line.
class VxLogTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit VxLogTextEdit(QWidget* parent = nullptr);
    ~VxLogTextEdit() override;

    void appendToLog(const QString& line);
    void insertText(const QString& prefix, const QColor& colour, const QString& text);

signals:
    void statusMessage(Vexmor::Model::StatusType type, QString msg, int duration = 0);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace VxpGui
} // namespace Vexmor
