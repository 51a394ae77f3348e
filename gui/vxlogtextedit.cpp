// Placeholder until the log view is built: plain lines.
#include "gui/vxlogtextedit.h"

#include <QContextMenuEvent>

namespace Vexmor {
namespace VxpGui {

VxLogTextEdit::VxLogTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
}

VxLogTextEdit::~VxLogTextEdit() = default;

void VxLogTextEdit::appendToLog(const QString& line) { append(line); }
void VxLogTextEdit::insertText(const QString& prefix, const QColor&, const QString& text) { append(prefix + text); }
void VxLogTextEdit::contextMenuEvent(QContextMenuEvent* event) { QTextEdit::contextMenuEvent(event); }

} // namespace VxpGui
} // namespace Vexmor
