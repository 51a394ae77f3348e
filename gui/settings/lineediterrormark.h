#pragma once

#include <QLineEdit>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// The error icon of the program settings' free-text editors: one action with
// the error image at the editor's leading position. An editor carries at most
// one, as its first action; the address editors also note the kind of fault
// on it ("format" or "range").
class LineEditErrorMark
{
public:
    // Adds the icon unless the editor already has an action. Returns whether
    // one was added.
    static bool mark(QLineEdit* edit, const QString& errType = QString());
    // Adds the icon even when the editor has an action (the region editors
    // clear theirs first).
    static void add(QLineEdit* edit, const QString& errType);
    // Removes the editor's first action, if any.
    static void clear(QLineEdit* edit);
    // Removes the first action when it carries the given kind of fault.
    static void clearIfType(QLineEdit* edit, const QString& errType);
    static bool isMarked(const QLineEdit* edit);
    static QString errorType(const QLineEdit* edit);

    static const char* const ErrTypeProperty;
};

} // namespace VxpGui
} // namespace Vexmor
