#pragma once

// Answers the modal file dialog or the popup menu that a call is about to
// open: the answer is queued before the call and runs inside the dialog's or
// menu's own event loop, so the test needs neither a timer nor a wait.

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>

#include <functional>

namespace DialogDriver {

// Answers still queued for a dialog or menu that never came are dropped by this.
inline int& generation()
{
    static int current = 0;
    return current;
}

inline void cancelPending()
{
    ++generation();
}

// Runs `answer` on the widget that `find` returns once it is up; posts itself
// again while it is not (a bounded number of times).
template <typename W>
void whenShown(std::function<QWidget*()> find, std::function<void(W*)> answer, int tries = 1000)
{
    const int gen = generation();
    QMetaObject::invokeMethod(
        qApp,
        [find, answer, tries, gen] {
            if (gen != generation())
                return;
            if (auto* widget = qobject_cast<W*>(find()))
                answer(widget);
            else if (tries > 0)
                whenShown<W>(find, answer, tries - 1);
        },
        Qt::QueuedConnection);
}

// Runs `answer` on the modal file dialog once it is shown.
inline void whenModal(std::function<void(QFileDialog*)> answer)
{
    whenShown<QFileDialog>([] { return QApplication::activeModalWidget(); }, answer);
}

// Runs `answer` on the popup menu once it is shown.
inline void whenPopup(std::function<void(QMenu*)> answer)
{
    whenShown<QMenu>([] { return QApplication::activePopupWidget(); }, answer);
}

inline void cancelFileDialog()
{
    whenModal([](QFileDialog* dialog) { dialog->reject(); });
}

inline void chooseFile(const QString& path)
{
    whenModal([path](QFileDialog* dialog) {
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

inline QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text().section(QLatin1Char('\t'), 0, 0));
    return texts;
}

inline QAction* actionByText(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) == text)
            return action;
    }
    return nullptr;
}

// Chooses the entry as the user would: the menu closes, then the entry runs.
inline void chooseEntry(const QString& text, QStringList* seen = nullptr)
{
    whenPopup([text, seen](QMenu* menu) {
        if (seen)
            *seen = actionTexts(menu);
        QAction* action = actionByText(menu, text);
        if (!action) {
            menu->close();
            return;
        }
        menu->setActiveAction(action);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &press);
    });
}

// Closes the menu without choosing, noting what it offered.
inline void closeMenu(QStringList* seen)
{
    whenPopup([seen](QMenu* menu) {
        if (seen)
            *seen = actionTexts(menu);
        menu->close();
    });
}

} // namespace DialogDriver
