#pragma once

// What the end-to-end tests drive: the program's objects made as main()
// makes them (the real OpenOCD back end, the real probe bridge over the
// simulated probe library, the main window), running from the installation
// tree, so that every OpenOCD run is Debian's openocd with our stand-in
// scripts. The tests act through the window's widgets, answer its dialogs as
// a user would, keep a screenshot of every step in the build folder, and
// make and compare their images with objcopy and srec_cmp.

#include "tests/gui/windowfixture.h"

#include "backend/vxpoocdproxymodel.h"
#include "gui/vxstatuslabel.h"

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QToolButton>

#include <functional>
#include <memory>

namespace E2e {

using Vexmor::Model::OperationStatus;
using Vexmor::Model::StatusType;
using Vexmor::VxpGui::MainWindow;
using State = MainWindow::State;

// Bounds a wait for OpenOCD and the simulated devices; never a measure of speed.
const int Deadline = 30000;

// Runs a tool to its end; true when it exits with 0. `output` receives
// what it printed on both channels.
bool runTool(const QString& program, const QStringList& args, QString* output = nullptr);

// The simulation's own pacing, kept short: the tests wait for outcomes, not time.
void useQuickSimulation();

// A telnet port of this run's own in the programmer options, so that an
// OpenOCD of another program on the machine (another test run) cannot hold
// the one the program would take. Call after the settings were cleared.
void usePrivateTelnetPort();

// A file in the test's private temporary folder (made when missing).
QString workPath(const QString& name);

// A deterministic image of `size` bytes at `base`, written by objcopy in the
// output format given ("ihex", "srec", "binary").
bool makeImage(const QString& path, quint32 base, int size, const QString& bfdFormat = QStringLiteral("ihex"));

// srec_cmp of two images in their formats ("-intel", "-motorola", ...),
// the second cropped to [from, to): true when they hold the same bytes.
// `why` receives srec_cmp's words when they differ.
bool sameBytes(const QString& a, const QString& aFormat, const QString& b, const QString& bFormat, quint32 from,
               quint32 to, QString* why = nullptr);

// The OpenOCD processes this test process started and that still run.
QList<qint64> runningOpenOcds();
// Kills every one of them at once, as a crash would; returns how many.
int killOpenOcds();

// Makes the folder unwritable for the calling thread (the GUI thread, where
// the window checks a read's target) and the threads it starts from then on.
// A test running as root would otherwise write there all the same: root's
// override of file permissions is dropped for them first (one-way; the
// tests write only their own files).
bool makeUnwritable(const QString& folder);

// Shows the window to the user as the active one, as a click on it does.
bool activate(QWidget* window);

// The program's long-lived objects in the order main() makes them, and the
// window shown wide and active. Destroyed in main()'s order too.
class Program
{
public:
    Program();
    ~Program();

    Vexmor::Model::VxController controller;
    Vexmor::Model::ProgrammerOptionsModel options;
    QSharedPointer<Vexmor::VxpModel::VxpOocdProxyModel> backend;
    QSharedPointer<Vexmor::VxBridgeModel::VxBridgeModel> bridge;
    std::unique_ptr<MainWindow> window;
    bool active = false;
};

using WindowFixture::FileDialogAnswer;

// Answers the next dialog of type T that shows (and that `accept`
// recognises, when given). It is seen through its own show event, answered
// from the event loop of its modal run, and counts as answered only once it
// has closed; a dialog that stays open is answered again until the bound
// ends, and `failure()` then names it.
class DialogAnswerBase : public QObject
{
public:
    ~DialogAnswerBase() override;
    bool answered() const { return m_closed; }
    const QString& failure() const { return m_failure; }
    // Waits until the dialog has been answered and has closed.
    bool wait(int ms = Deadline);

protected:
    DialogAnswerBase();
    virtual bool recognise(QWidget* widget) const = 0;
    virtual void answer(QWidget* widget) = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attempt();

    QPointer<QWidget> m_dialog;
    QString m_name;
    int m_attempts = 0;
    bool m_closed = false;
    QString m_failure;
};

template <typename T>
class DialogAnswer : public DialogAnswerBase
{
public:
    explicit DialogAnswer(std::function<void(T*)> answer, std::function<bool(T*)> accept = nullptr)
        : m_answer(std::move(answer))
        , m_accept(std::move(accept))
    {
    }

protected:
    bool recognise(QWidget* widget) const override
    {
        T* dialog = qobject_cast<T*>(widget);
        return dialog && (!m_accept || m_accept(dialog));
    }
    void answer(QWidget* widget) override { m_answer(static_cast<T*>(widget)); }

private:
    std::function<void(T*)> m_answer;
    std::function<bool(T*)> m_accept;
};

// Acts on the window as a user does: mouse clicks on the toolbar's buttons,
// keys in the selectors, clicks in the settings views; and reads back what
// the user sees. A dialog that nothing answers is cancelled once the bound
// of a step has passed, with a warning that names it, so that the test goes
// on to the check that fails instead of waiting in the dialog's modal run.
class Driver
{
public:
    explicit Driver(Program& program);
    ~Driver();

    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        return m_window->findChild<T*>(name);
    }
    QAction* action(const QString& name) const { return child<QAction>(name); }
    bool enabled(const QString& actionName) const;
    QToolButton* button(const QString& actionName) const;
    QComboBox* probeCombo() const;

    State state() const { return m_window->getUIState(); }
    bool waitState(State state, int ms = Deadline) const;
    // The message the status bar shows (or shows again once a tip is gone) and its kind.
    QString statusText() const;
    StatusType statusType() const;
    bool waitStatus(StatusType type, int ms = Deadline) const;

    // Every status message sent to the status bar, from the window and
    // from both fronts, in arrival order.
    struct Message
    {
        StatusType type;
        QString text;
    };
    const QList<Message>& messages() const { return m_messages; }
    // Waits until a Success or Error message has come after the first
    // `since` messages and the window is no longer busy; returns that
    // message (type Normal, its text saying what did not come, when none
    // came in time).
    Message waitOutcome(int since, int ms = Deadline) const;
    // Presses the action's button and waits for the outcome of what it started.
    Message run(const QString& actionName, int ms = Deadline);
    QString logText() const;
    // Log lines added since the mark was taken.
    int logMark() const;
    QStringList logSince(int mark) const;

    // Presses the toolbar button of an action; false when it is disabled.
    bool click(const QString& actionName);
    // Steps an enabled combo box with the arrow keys to the row `text` matches.
    static bool stepComboTo(QComboBox* combo, const QString& text,
                            Qt::MatchFlags flags = Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Steps the probe selector with the arrow keys to the row whose text ends in `text`.
    bool chooseProbe(const QString& text);
    bool waitProbeListed(const QString& text, int ms = Deadline) const;
    // Waits until Connect may be pressed (the probe bridge has answered).
    bool waitConnectReady(int ms = Deadline) const;
    // Clicks the "..." area of the program settings' file row.
    bool clickFileSelector();
    // Opens the file through the file row and its dialog, as the user does
    // (a screenshot of the dialog named `shotName`, when one is given).
    bool openFile(const QString& path, const QString& shotName = QString());
    // Connect (once it may be pressed) and its session; Disconnect and its end.
    bool connectTarget();
    bool disconnectTarget();
    // The programming file the program settings view holds.
    QString programmingFile() const;
    // Why the last openFile() failed, empty when it did not.
    const QString& openFailure() const { return m_open_failure; }

    // Answers the file dialogs the window runs while the answer lives with
    // `path` (after a screenshot named `shotName`, when one is given), or
    // cancels them when `path` is empty.
    std::unique_ptr<FileDialogAnswer> answerFileDialog(const QString& path, const QString& shotName = QString());
    // Answers the next message box with `button`, noting its text.
    std::unique_ptr<DialogAnswer<QMessageBox>> answerMessageBox(QMessageBox::StandardButton button,
                                                               QString* text = nullptr,
                                                               const QString& shotName = QString());

    // What the user sees of the window, for a failure message: its state,
    // the status bar's labels, the probe and platform chosen, the open file.
    QString describe() const;
    // `what` waited for (or failed), the window as it is, and its last log lines.
    QString failure(const QString& what) const;

    // Saves what the screen shows of the window (and of `dialog` over it, else of the modal one)
    // as <shots>/<test function>[/<data row>]/<nn>-<name>.png; returns the file's path.
    QString shot(const QString& name, QWidget* dialog = nullptr);

private:
    class UnansweredDialogs;

    MainWindow* m_window;
    std::unique_ptr<UnansweredDialogs> m_unanswered;
    QList<Message> m_messages;
    QList<QMetaObject::Connection> m_connections;
    QString m_open_failure;
};

// A check of an end-to-end step: on failure it names what the step waited
// for and shows the window's state and its last log lines, in full (a
// QVERIFY2 message is cut at a thousand characters). Used inside a test
// function with a Driver `d` in scope.
#define E2E_VERIFY(condition, what)                                                                                   \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            QFAIL(qPrintable(QStringLiteral("'%1' returned FALSE. (%2)").arg(QLatin1String(#condition), d.failure(what)))); \
    } while (false)

// The folder this test's screenshots go to, and the file of its next one.
QString shotFolder();
QString nextShotPath(const QString& name);

} // namespace E2e
