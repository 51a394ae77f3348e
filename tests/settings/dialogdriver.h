#pragma once

// Answers the modal dialogs and popup menus that a call is about to open.
//
// A modal dialog is answered once it is ready: shown and the active window.
// Until it is active its focus has not settled: the activation that comes
// later moves the focus into it, and a file dialog gives it to its name
// field, which selectFile() then leaves alone (it takes the user to be
// typing there), so that accept() finds no name and the dialog stays open.
// The answer is checked to have closed the dialog and is given again while
// it has not. A dialog still open at the bound is closed, so that the call
// returns and the test fails with the reason instead of waiting for ever.

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QtDebug>

#include <functional>

namespace DialogDriver {

// How long a dialog that is up may take to become ready and take its answer.
constexpr int AnswerBound = 20000;

// Between the attempts of an answer that has not closed its dialog yet.
constexpr int RetryMs = 10;

inline QString describe(const QWidget* widget)
{
    const auto* box = qobject_cast<const QMessageBox*>(widget);
    return QStringLiteral("%1 '%2'%3")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle(),
             box ? QStringLiteral(" saying \"%1\"").arg(box->text()) : QString());
}

// Answers the modal dialogs of type T that `accept` recognises: the first
// one (Once) or every one while the object lives (Every).
template <typename T>
class ModalAnswer : public QObject
{
public:
    enum Mode { Once, Every };

    explicit ModalAnswer(std::function<void(T*)> answer, std::function<bool(T*)> accept = nullptr,
                         Mode mode = Once)
        : m_answer(std::move(answer))
        , m_accept(std::move(accept))
        , m_mode(mode)
    {
        m_retry.setSingleShot(true);
        m_retry.setInterval(RetryMs);
        QObject::connect(&m_retry, &QTimer::timeout, this, [this] { attempt(); });
        m_bound.setSingleShot(true);
        m_bound.setInterval(AnswerBound);
        QObject::connect(&m_bound, &QTimer::timeout, this, [this] { giveUp(); });
        qApp->installEventFilter(this);
    }

    ~ModalAnswer() override { qApp->removeEventFilter(this); }

    // The answer was given and closed its dialog (for Every: at least one).
    bool answered() const { return closed() > 0; }
    // How many dialogs the answer closed.
    int closed() const { return m_closed + (answerTookEffect() ? 1 : 0); }
    // Goes once its dialog is closed.
    void deleteWhenClosed() { m_delete_when_closed = true; }

    // What went wrong, else what it still waits for.
    QString failure() const
    {
        if (!m_failure.isEmpty())
            return m_failure;
        if (m_dialog)
            return QStringLiteral("waited for the %1 to become active and close on its answer")
                .arg(describe(m_dialog));
        return QStringLiteral("waited for a %1, none was shown")
            .arg(QString::fromLatin1(T::staticMetaObject.className()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::WindowActivate)
            return false;
        T* widget = qobject_cast<T*>(watched);
        if (!widget || !widget->isWindow())
            return false;
        if (answerTookEffect())
            closedNow();
        if (m_mode == Once && m_closed > 0)
            return false;
        if (m_dialog && m_tries == 0 && !m_dialog->isVisible())
            m_dialog.clear(); // closed by its owner before it was answered
        if (!m_dialog) {
            if (m_accept && !m_accept(widget))
                return false;
            m_dialog = widget;
            m_bound.start();
        }
        if (widget == m_dialog)
            // From the dialog's own event loop, after this event.
            QTimer::singleShot(0, this, [this] { attempt(); });
        return false;
    }

private:
    void attempt()
    {
        if (answerTookEffect())
            return closedNow();
        if (!m_dialog || !m_dialog->isVisible() || QApplication::activeWindow() != m_dialog)
            return; // its activation comes as an event of its own
        // selectFile() leaves a name field with the focus alone, and a
        // ready file dialog has given it the focus.
        if (auto* files = qobject_cast<QFileDialog*>(m_dialog.data())) {
            if (QWidget* focus = files->focusWidget())
                focus->clearFocus();
        }
        ++m_tries;
        m_answer(m_dialog);
        if (m_dialog && m_dialog->isVisible()) {
            m_retry.start();
            return;
        }
        closedNow();
    }

    // An answer that closes its dialog later, from the event loop, has done so
    // (and the owner may have destroyed it since).
    bool answerTookEffect() const { return m_tries > 0 && (!m_dialog || !m_dialog->isVisible()); }

    void closedNow()
    {
        m_bound.stop();
        m_retry.stop();
        m_dialog.clear();
        m_tries = 0;
        ++m_closed;
        if (m_delete_when_closed)
            deleteLater();
    }

    void giveUp()
    {
        if (answerTookEffect())
            return closedNow();
        if (!m_dialog || !m_dialog->isVisible()) {
            m_dialog.clear(); // closed by its owner before it was answered
            return;
        }
        m_failure = QStringLiteral("the %1 was still open %2 ms after it was shown: %3")
                        .arg(describe(m_dialog))
                        .arg(AnswerBound)
                        .arg(QApplication::activeWindow() == m_dialog ? QStringLiteral("the answer did not close it")
                                                                      : QStringLiteral("it never became active"));
        qWarning().noquote() << m_failure;
        m_retry.stop();
        const QPointer<T> dialog = m_dialog;
        m_dialog.clear();
        if (auto* d = qobject_cast<QDialog*>(dialog.data()))
            d->done(QDialog::Rejected);
        else if (dialog)
            dialog->close();
    }

    std::function<void(T*)> m_answer;
    std::function<bool(T*)> m_accept;
    Mode m_mode;
    QPointer<T> m_dialog;
    QTimer m_retry;
    QTimer m_bound;
    int m_tries = 0;
    int m_closed = 0;
    bool m_delete_when_closed = false;
    QString m_failure;
};

// Closes a modal dialog that nothing answered within twice the answer bound
// and fails the running test, naming the dialog: a dialog no answer waits
// for must not hold the test until it is killed from outside.
class StrayDialogGuard : public QObject
{
public:
    static constexpr int Bound = 2 * AnswerBound;

    StrayDialogGuard() { qApp->installEventFilter(this); }
    ~StrayDialogGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = event->type() == QEvent::Show ? qobject_cast<QDialog*>(watched) : nullptr;
        if (!dialog || !dialog->isWindow() || !dialog->isModal())
            return false;
        const QPointer<QDialog> shown(dialog);
        QTimer::singleShot(Bound, this, [shown] {
            if (!shown || !shown->isVisible())
                return;
            const QString what =
                QStringLiteral("no answer came for the %1 within %2 ms").arg(describe(shown)).arg(Bound);
            qWarning().noquote() << what;
            QTest::qFail(qPrintable(what), __FILE__, __LINE__);
            shown->done(QDialog::Rejected);
        });
        return false;
    }
};

// Answers queued for a dialog or menu that never came are dropped by this.
inline int& generation()
{
    static int current = 0;
    return current;
}

inline QList<QPointer<QObject>>& pendingAnswers()
{
    static QList<QPointer<QObject>> answers;
    return answers;
}

inline void cancelPending()
{
    ++generation();
    for (const QPointer<QObject>& answer : pendingAnswers())
        delete answer.data();
    pendingAnswers().clear();
}

// Runs `answer` on the widget that `find` returns once it is up; posts itself
// again while it is not (a bounded number of times). A popup menu runs its
// own event loop from the moment it is shown, so the first post finds it.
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
            else
                qWarning("waited for a popup to answer, none was shown");
        },
        Qt::QueuedConnection);
}

// Runs `answer` on the next modal file dialog once it is ready, again while
// the dialog stays open, within the bound.
inline void whenModal(std::function<void(QFileDialog*)> answer)
{
    auto* modal = new ModalAnswer<QFileDialog>(std::move(answer));
    modal->deleteWhenClosed();
    pendingAnswers().append(modal);
}

// Runs `answer` on the popup menu once it is shown.
inline void whenPopup(std::function<void(QMenu*)> answer)
{
    whenShown<QMenu>([] { return QApplication::activePopupWidget(); }, answer);
}

// Chooses `path` in the dialog and accepts it.
inline void choose(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

inline void cancelFileDialog()
{
    whenModal([](QFileDialog* dialog) { dialog->reject(); });
}

inline void chooseFile(const QString& path)
{
    whenModal([path](QFileDialog* dialog) { choose(dialog, path); });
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
