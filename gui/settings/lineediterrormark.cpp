/*
 * Keeps the error icon of a line edit as an action in the edit's own action list, so that list is
 * the state: no action means no mark, and the first action carries the kind of fault as a dynamic
 * property.
 */
#include "gui/settings/lineediterrormark.h"

#include "gui/settings/programsettingsview.h"
#include "gui/settings/vxiconcache.h"

#include <QAction>

namespace Vexmor {
namespace VxpGui {

const char* const LineEditErrorMark::ErrTypeProperty = "err_type";

bool LineEditErrorMark::mark(QLineEdit* edit, const QString& errType)
{
    // An existing icon keeps its kind: marking a range-marked editor with a format fault changes
    // nothing.
    if (!edit || !edit->actions().isEmpty())
        return false;
    add(edit, errType);
    return true;
}

void LineEditErrorMark::add(QLineEdit* edit, const QString& errType)
{
    if (!edit)
        return;
    QAction* action =
        edit->addAction(VxIconCache::icon(ProgramSettingsView::ErrorIconResource), QLineEdit::LeadingPosition);
    if (!errType.isEmpty())
        action->setProperty(ErrTypeProperty, errType);
    edit->setTextMargins(0, 0, 0, 0);
}

void LineEditErrorMark::clear(QLineEdit* edit)
{
    if (!edit || edit->actions().isEmpty())
        return;
    // The icon's action belongs to the editor; delete it rather than let the
    // editor collect one per keystroke.
    QAction* action = edit->actions().first();
    edit->removeAction(action);
    delete action;
    edit->setTextMargins(0, 0, 0, 0);
}

void LineEditErrorMark::clearIfType(QLineEdit* edit, const QString& errType)
{
    // An unmarked editor reads as an empty kind, so it does not match a named one.
    if (errorType(edit) == errType)
        clear(edit);
}

bool LineEditErrorMark::isMarked(const QLineEdit* edit)
{
    return edit && !edit->actions().isEmpty();
}

QString LineEditErrorMark::errorType(const QLineEdit* edit)
{
    if (!isMarked(edit))
        return QString();
    return edit->actions().first()->property(ErrTypeProperty).toString();
}

} // namespace VxpGui
} // namespace Vexmor
