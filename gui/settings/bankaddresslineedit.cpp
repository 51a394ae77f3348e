/*
 * Lets the user edit one end of a flash region inside a tree row and keeps the text, the stored
 * region and the error icons in step. A keystroke goes through applyText(), which writes a
 * well-formed value into the region the view finds by device key and position, then checks this
 * editor together with its partner in the other column. Region actions can rebuild the tree and
 * retire this editor, so the handlers test the view pointer before using it.
 */
#include "gui/settings/bankaddresslineedit.h"

#include "gui/settings/lineediterrormark.h"
#include "gui/settings/programsettingsview.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidgetItem>

namespace Vexmor {
namespace VxpGui {

using Model::FlashBank;

namespace {

const QString FormatFault = QStringLiteral("format");
const QString RangeFault = QStringLiteral("range");

// The entry of a line edit's own context menu that the region Undo or Redo replaces.
bool isEditUndoOrRedo(const QAction* action)
{
    const QString name = action->objectName();
    if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo"))
        return true;
    // The text may carry the shortcut after a tab.
    const QString text = action->text().section(QLatin1Char('\t'), 0, 0);
    return text == QLineEdit::tr("&Undo") || text == QLineEdit::tr("&Redo");
}

} // namespace

// Without a row the editor has no parent and no view, and without a matching region it starts out
// empty.
BankAddressLineEdit::BankAddressLineEdit(const QString& deviceKey, int position, bool isStart, QTreeWidgetItem* row)
    : QLineEdit(row ? row->treeWidget() : nullptr)
    , m_row_p(row)
    , m_device_key(deviceKey)
    , m_position(position)
    , m_is_start(isStart)
    , m_view_p(row ? qobject_cast<ProgramSettingsView*>(row->treeWidget()) : nullptr)
{
    if (m_view_p) {
        if (const FlashBank* bank = m_view_p->regionAt(m_device_key, m_position))
            setText(m_is_start ? bank->startAddressStr() : bank->endAddressStr());
    }
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QLineEdit { border: none; background:transparent; font: 11pt Courier }"));
    connect(this, &QLineEdit::textEdited, this, &BankAddressLineEdit::onTextEdited);
}

BankAddressLineEdit::~BankAddressLineEdit() = default;

// Once both pointers are null, later events get plain line edit behaviour. m_row_p is a raw
// pointer and would dangle when the tree deletes its items.
void BankAddressLineEdit::retire()
{
    disconnect(this, &QLineEdit::textEdited, this, &BankAddressLineEdit::onTextEdited);
    m_row_p = nullptr;
    m_view_p = nullptr;
}

void BankAddressLineEdit::onTextEdited(const QString& text)
{
    applyText(text, true);
}

void BankAddressLineEdit::recheck()
{
    applyText(text(), false);
}

void BankAddressLineEdit::applyText(const QString& text, bool byUser)
{
    if (!m_view_p || !m_row_p)
        return;
    QPointer<ProgramSettingsView> view = m_view_p;
    // Ill-formed text leaves the region at its last good address; only the icon and the message
    // show the fault. A text of 1F00 is stored as 7936.
    if (ProgramSettingsView::validateHexString(text)) {
        const quint64 value = text.toULongLong(nullptr, 16);
        if (FlashBank* bank = view->regionAt(m_device_key, m_position)) {
            if (m_is_start) {
                bank->startAddress = value;
                if (FlashBank::isAddressXqif(value, view->deviceBanks()))
                    bank->setBankIsXqif();
            } else {
                bank->endAddress = value;
            }
            if (byUser)
                view->noteRegionEdited();
        }
    }
    validateAddressAndShowStatus();
    emit view->validateUserInput();
}

// Column 0 holds the start editor and column 1 the end editor. The result is null until the other
// editor has been set on the row, and the check then returns false without marking anything, so
// recheck() is of use only once both are in place.
BankAddressLineEdit* BankAddressLineEdit::partner(int column) const
{
    if (!m_view_p || !m_row_p)
        return nullptr;
    return qobject_cast<BankAddressLineEdit*>(m_view_p->itemWidget(m_row_p, column));
}

bool BankAddressLineEdit::validateAddressAndShowStatus()
{
    qDebug() << ProgramSettingsView::Tag << "BankAddressLineEdit::validateAddressAndShowStatus()";
    BankAddressLineEdit* start = m_is_start ? this : partner(0);
    BankAddressLineEdit* end = m_is_start ? partner(1) : this;
    if (!start || !end || !m_view_p)
        return false;

    const ProgramSettingsView::RegionCheck check =
        ProgramSettingsView::checkRegion(start->text(), end->text(), m_view_p->deviceBanks());
    // A bad start does not return yet, so that a bad end is marked and reported in the same pass.
    if (check.startFormat) {
        LineEditErrorMark::mark(start, FormatFault);
        m_view_p->reportError(ProgramSettingsView::invalidAddressMessage(start->text()));
    } else {
        LineEditErrorMark::clearIfType(start, FormatFault);
    }
    if (check.endFormat) {
        LineEditErrorMark::mark(end, FormatFault);
        m_view_p->reportError(ProgramSettingsView::invalidAddressMessage(end->text()));
        return false;
    }
    LineEditErrorMark::clearIfType(end, FormatFault);
    if (check.startFormat)
        return false;

    // Both texts are well formed from here on. clear() takes off a single action, so with at most
    // one icon per editor the add() calls below leave one again, not two.
    LineEditErrorMark::clear(start);
    LineEditErrorMark::clear(end);
    if (check.range == ProgramSettingsView::RegionCheck::Range::Fits)
        return true;
    // An Outside result marks both ends; any other misfit marks the end address alone.
    if (check.range == ProgramSettingsView::RegionCheck::Range::Outside)
        LineEditErrorMark::add(start, RangeFault);
    LineEditErrorMark::add(end, RangeFault);
    m_view_p->reportError(ProgramSettingsView::invalidRangeMessage(start->text(), end->text()));
    return false;
}

void BankAddressLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_view_p) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    // Every region entry ends in a rebuild of the tree, which retires this
    // editor. Run inside the menu's own event loop, that rebuild could have
    // the editor deleted before the menu returns; so the region entries stay
    // silent while the menu is open and the chosen one runs after it closed.
    QPointer<ProgramSettingsView> view = m_view_p;
    const QString key = m_device_key;
    const int position = m_position;
    QMenu menu;
    view->addAddRegionAction(&menu);
    QAction* remove = new QAction(tr("R&emove Region"), &menu);
    menu.addAction(remove);
    view->addUndoAction(&menu);
    view->addRedoAction(&menu);
    view->addVerifyAction(&menu);
    QList<QPointer<QAction>> regionActions;
    // The list is taken before the standard entries join the menu, so only the region entries are
    // silenced; Cut or Paste still act at once.
    for (QAction* action : menu.actions()) {
        regionActions.append(action);
        action->blockSignals(true);
    }
    menu.addSeparator();

    // The standard menu keeps owning its actions, so it has to outlive exec(). It is a child of
    // this editor: if the editor goes first, the QPointer turns null and the delete below does
    // nothing.
    QPointer<QMenu> standard = createStandardContextMenu();
    const QList<QAction*> standardActions = standard->actions();
    for (QAction* action : standardActions) {
        if (!isEditUndoOrRedo(action))
            menu.addAction(action);
    }
    QAction* chosen = menu.exec(event->globalPos());

    bool regionChosen = false;
    for (const QPointer<QAction>& action : qAsConst(regionActions)) {
        if (!action)
            continue;
        // trigger() would emit nothing while the action's signals are blocked, so they are all
        // released before the chosen one runs.
        action->blockSignals(false);
        regionChosen = regionChosen || action == chosen;
    }
    delete standard.data();
    if (!view || !regionChosen)
        return;
    if (chosen == remove)
        view->removeRegion(key, position);
    else
        chosen->trigger();
}

void BankAddressLineEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (!m_view_p)
        return;
    // The region Undo and Redo rebuild the tree; this editor is not used after.
    if (event->matches(QKeySequence::Undo)) {
        QAction* undo = m_view_p->undoRegionsAction();
        if (undo && undo->isEnabled())
            undo->trigger();
    } else if (event->matches(QKeySequence::Redo)) {
        QAction* redo = m_view_p->redoRegionsAction();
        if (redo && redo->isEnabled())
            redo->trigger();
    }
}

void BankAddressLineEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    forwardToView(event);
}

void BankAddressLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    forwardToView(event);
}

// The tree sees the click as well, at the same place in its own viewport, so
// that clicking into an address selects its row.
void BankAddressLineEdit::forwardToView(QMouseEvent* event)
{
    if (!m_view_p || !m_row_p)
        return;
    QWidget* viewport = m_view_p->viewport();
    if (!viewport->isAncestorOf(this))
        return;
    // A click at (5, 3) in an editor placed at (120, 40) of the viewport arrives there as (125,
    // 43). sendEvent() returns only after delivery, so an event on the stack is enough.
    QMouseEvent mapped(event->type(), mapTo(viewport, event->pos()), event->windowPos(),
                       event->screenPos(), event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(viewport, &mapped);
}

} // namespace VxpGui
} // namespace Vexmor
