/*
 * Runs the real main window for end-to-end tests and operates it the way a user does, with mouse
 * clicks and key presses. Program builds the backend, the bridge and the window; a Driver made
 * from it finds widgets by object name, waits for states while events are processed, and gathers
 * status messages from all three into one list. Dialogs run their own event loop, so the answers
 * to them are event filters that must exist before the click that opens the dialog. Free functions
 * prepare images, settings and folders, and look after the OpenOCD processes among this process's
 * children. The Program has to outlive the use of its Driver, which does not own the window.
 */
#include "e2efixture.h"

#include "gui/settings/programsettingsview.h"
#include "gui/vxlogtextedit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QToolBar>

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace E2e {

namespace {

// The process's children from /proc: pid, name and state of each.
struct ChildProcess
{
    qint64 pid;
    QString name;
    // The one-letter state from the kernel; 'Z' is a process that has ended but has not been
    // reaped.
    char state;
};

// Reads the stat file of each process and keeps those whose parent is this process. Only direct
// children are found, not what they start in turn.
QList<ChildProcess> children()
{
    QList<ChildProcess> out;
    const qint64 self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // /proc also has folders that are not processes, such as "sys"; only a wholly numeric name
        // is a pid.
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        // A process can end between the listing and this read. The open then fails, or the line
        // comes back empty and has no parenthesis; either way the entry is skipped.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may itself hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        // Taking the first '(' and the last ')' copes with such names: in "812 (my (x) tool) S 77"
        // they are at 4 and 16, the name is the 11 characters between them, and the rest, "S 77",
        // starts at 18.
        const int open = line.indexOf('(');
        const int close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest.at(1).toLongLong() != self)
            continue;
        out.append({pid, QString::fromLocal8Bit(line.mid(open + 1, close - open - 1)), rest.at(0).at(0)});
    }
    return out;
}

} // namespace

// Succeeds only when the program ends by itself, within the deadline, with exit code 0. The
// output, if wanted, is set on failure too and holds stdout and stderr together.
bool runTool(const QString& program, const QStringList& args, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A program that could not be started also ends up here, since there is nothing to wait for.
    if (!p.waitForFinished(Deadline)) {
        p.kill();
        // Waits for the killed process to go, so that the QProcess is not destroyed with it still
        // running.
        p.waitForFinished();
        if (output)
            *output = program + QStringLiteral(" did not end");
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Changes the environment of the test process, which processes started afterwards inherit. The
// scenario is removed so that one set by an earlier test or by the shell does not carry over.
void useQuickSimulation()
{
    qputenv("VXP_SIM_STEP_MS", "20");
    qputenv("VXP_SIM_INIT_MS", "20");
    qunsetenv("VXP_SIM_SCENARIO");
}

void usePrivateTelnetPort()
{
    // Port 0 lets the system pick a free port. The server closes when the function returns, so the
    // number is free again for the program that reads it from the settings.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    using Options = Vexmor::Model::ProgrammerOptionsModel;
    QSettings().setValue(Options::SettingsGroup + QLatin1Char('/') + Options::TelnetPortKey, int(server.serverPort()));
}

// Creates the folders on the way to the file but not the file itself; for "a/b.hex" that is the
// folder e2e/a under the temporary folder.
QString workPath(const QString& name)
{
    const QString path = QDir::tempPath() + QStringLiteral("/e2e/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

bool makeImage(const QString& path, quint32 base, int size, const QString& bfdFormat)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The seed comes from the arguments, so the same base and size give the same content in each
    // run: base 0x08000000 and size 0x1000 give the seed 0x08001000.
    QRandomGenerator random(base ^ quint32(size));
    for (char& b : bytes)
        b = char(random.bounded(256));
    const QString raw = path + QStringLiteral(".bin");
    if (!WindowFixture::writeFile(raw, bytes))
        return false;
    QString output;
    // A raw binary has no addresses and is taken to start at 0, so shifting by the base puts it
    // where it belongs. The raw file is deleted whether or not this works.
    const bool ok = runTool(QStringLiteral("objcopy"),
                            {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"), bfdFormat,
                             QStringLiteral("--change-addresses"), QStringLiteral("0x%1").arg(base, 0, 16), raw, path},
                            &output);
    QFile::remove(raw);
    if (!ok)
        qWarning() << "objcopy:" << output;
    return ok;
}

bool sameBytes(const QString& a, const QString& aFormat, const QString& b, const QString& bFormat, quint32 from,
               quint32 to, QString* why)
{
    QString output;
    // srec_cmp applies a filter to the input before it, so only b is cropped, to from up to but
    // not including to. File a is compared whole and must hold nothing outside that range.
    const bool same = runTool(QStringLiteral("srec_cmp"),
                              {a, aFormat, b, bFormat, QStringLiteral("-crop"), QStringLiteral("0x%1").arg(from, 0, 16),
                               QStringLiteral("0x%1").arg(to, 0, 16)},
                              &output);
    if (why)
        *why = output.trimmed();
    return same;
}

QList<qint64> runningOpenOcds()
{
    QList<qint64> pids;
    for (const ChildProcess& child : children()) {
        // A zombie still has its entry in /proc, but it runs no more and holds no port or probe,
        // so it is left out.
        if (child.name == QLatin1String("openocd") && child.state != 'Z')
            pids << child.pid;
    }
    return pids;
}

// Returns how many processes were found, and does not wait for them to die; a call to
// runningOpenOcds() straight afterwards may still list them.
int killOpenOcds()
{
    const QList<qint64> pids = runningOpenOcds();
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    return pids.size();
}

bool makeUnwritable(const QString& folder)
{
    // Root passes over permission bits by way of two capabilities, so clearing the write bit alone
    // would not stop it. Giving them up cannot be undone in this thread: whatever the test does
    // later runs without them.
    if (::getuid() == 0) {
        // Version 3 of the interface spreads the capability sets over two 32-bit elements, hence
        // the array of two. Pid 0 means the calling thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return false;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            // The capability number picks the element and the bit: CAP_DAC_OVERRIDE is 1, so
            // element 0 and mask 2; CAP_DAC_READ_SEARCH is 2, so element 0 and mask 4.
            const quint32 bit = 1u << (cap % 32);
            data[cap / 32].effective &= ~bit;
            // Cleared here as well as in the effective set, because a capability still permitted
            // could be raised again.
            data[cap / 32].permitted &= ~bit;
            data[cap / 32].inheritable &= ~bit;
        }
        if (syscall(SYS_capset, &header, data) != 0)
            return false;
    }
    QDir().mkpath(folder);
    // The owner can list and enter the folder but not create or delete anything in it.
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
        return false;
    // Whoever runs the test, the folder must refuse a new file now.
    QFile probe(folder + QStringLiteral("/probe.txt"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        return false;
    }
    return true;
}

// --- the program ---

bool activate(QWidget* window)
{
    // Without a window manager the display gives the focus only to a window
    // that is mapped already, and nobody gives it back when a dialog closes.
    if (!QTest::qWaitForWindowExposed(window, Deadline))
        return false;
    // Sets the active window within Qt, while the next call asks the display for it; the result is
    // what Qt reports once the window is active or the deadline has passed.
    QApplication::setActiveWindow(window);
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, Deadline);
}

Program::Program()
    : backend(QSharedPointer<Vexmor::VxpModel::VxpOocdProxyModel>::create(options))
    , bridge(QSharedPointer<Vexmor::VxBridgeModel::VxBridgeModel>::create())
{
    window.reset(new MainWindow(backend.staticCast<Vexmor::VxpModel::IVxpModelApi>(), bridge, options, controller));
    // Maximised, as a user has it for work: at its first-start size of half
    // the screen the toolbar's operation buttons sit behind its extension
    // arrow. There is no window manager on the test display to do it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Full width, but three quarters of the height: on a screen with 1080 usable rows the window
    // gets 810.
    window->setGeometry(screen.x(), screen.y(), screen.width(), screen.height() * 3 / 4);
    window->show();
    // The result is kept rather than acted on, since a constructor cannot fail a test; the test
    // has to look at it.
    active = activate(window.get());
}

// The window goes first because it works with the bridge and the backend. The explicit order does
// not depend on how the members are declared.
Program::~Program()
{
    window.reset();
    bridge.reset();
    backend.reset();
}

// --- acting on the window ---

class Driver::UnansweredDialogs : public QObject
{
public:
    // As a filter on the application it sees the events of all widgets, including dialogs that the
    // program creates itself.
    UnansweredDialogs() { qApp->installEventFilter(this); }
    ~UnansweredDialogs() override { qApp->removeEventFilter(this); }

    const QStringList& cancelled() const { return m_cancelled; }

protected:
    // Starts a timer for each dialog window that is shown and passes the event on untouched. The
    // timer also fires inside the dialog's modal loop, so a test stuck behind an unexpected dialog
    // gets going again.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow()) {
                // The dialog may be deleted long before the timer fires; the guarded pointer is
                // null then and cancel() does nothing.
                const QPointer<QDialog> shown(dialog);
                QTimer::singleShot(Deadline, this, [this, shown] { cancel(shown); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A dialog that is gone or hidden by now was dealt with. One still open is noted by name, with
    // the text of a message box, and rejected, so that its modal run returns.
    void cancel(const QPointer<QDialog>& dialog)
    {
        if (!dialog || !dialog->isVisible())
            return;
        QString name = dialog->objectName().isEmpty() ? QString::fromLatin1(dialog->metaObject()->className())
                                                      : dialog->objectName();
        if (auto* box = qobject_cast<QMessageBox*>(dialog.data()))
            name += QStringLiteral(" '%1'").arg(box->text());
        m_cancelled << name;
        qWarning().noquote() << QStringLiteral("no answer came for the dialog %1 within %2 ms; it is cancelled")
                                    .arg(name)
                                    .arg(Deadline);
        dialog->reject();
    }

    // Kept so that describe() can name these dialogs in a later failure text, where the real cause
    // may otherwise not show.
    QStringList m_cancelled;
};

Driver::Driver(Program& program)
    : m_window(program.window.get())
    , m_unanswered(std::make_unique<UnansweredDialogs>())
{
    // One list takes the messages of the window, the backend and the bridge in the order they
    // arrive. Its length serves as a mark: run() notes it before a click and later looks only at
    // what came after.
    const auto record = [this](StatusType type, const QString& text) { m_messages.append({type, text}); };
    m_connections << QObject::connect(m_window, &MainWindow::statusMessage, record)
                  << QObject::connect(program.backend.data(), &Vexmor::VxpModel::IVxpModelApi::statusMessage, record)
                  << QObject::connect(program.bridge.data(), &Vexmor::VxBridgeModel::VxBridgeModel::statusMessage,
                                      record);
}

Driver::~Driver()
{
    // The recording lambda holds this Driver without a context object, so Qt would go on calling
    // it after the Driver is gone.
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        QObject::disconnect(c);
}

// Gives the outcome of an operation begun when the list had "since" entries. On a timeout the type
// is Normal and the text says why, so a caller can check the type and print the text in either
// case.
Driver::Message Driver::waitOutcome(int since, int ms) const
{
    Message outcome{StatusType::Normal, QString()};
    const auto settled = [this, since, &outcome] {
        // No break at the first hit: the last Success or Error counts. With since 4 and an Error
        // at 5 followed by a Success at 7, the Success is returned, once the window is no longer
        // busy.
        for (int i = since; i < m_messages.size(); ++i) {
            if (m_messages.at(i).type == StatusType::Success || m_messages.at(i).type == StatusType::Error)
                outcome = m_messages.at(i);
        }
        return !outcome.text.isEmpty() && state() != State::OperationInProgress;
    };
    if (!QTest::qWaitFor(settled, ms)) {
        return Message{StatusType::Normal,
                       QStringLiteral("no Success or Error message within %1 ms with the window no longer busy: %2")
                           .arg(ms)
                           .arg(describe())};
    }
    return outcome;
}

Driver::Message Driver::run(const QString& actionName, int ms)
{
    // Taken before the click, because the click is handled at once and may already produce
    // messages.
    const int since = m_messages.size();
    if (!click(actionName))
        return Message{StatusType::Normal, QStringLiteral("%1 cannot be clicked: %2").arg(actionName, describe())};
    return waitOutcome(since, ms);
}

bool Driver::enabled(const QString& actionName) const
{
    QAction* a = action(actionName);
    return a && a->isEnabled();
}

// Null when the action is unknown, has no widget in the toolbar, or is shown by something other
// than a tool button.
QToolButton* Driver::button(const QString& actionName) const
{
    QAction* a = action(actionName);
    return a ? qobject_cast<QToolButton*>(m_window->getToolbar()->widgetForAction(a)) : nullptr;
}

QComboBox* Driver::probeCombo() const
{
    return child<QComboBox>(QStringLiteral("m_probe_combo_p"));
}

bool Driver::waitState(State wanted, int ms) const
{
    return QTest::qWaitFor([this, wanted] { return state() == wanted; }, ms);
}

QString Driver::statusText() const
{
    return child<Vexmor::VxpGui::VxStatusLabel>(QStringLiteral("VxStatusLabel"))->currentText();
}

StatusType Driver::statusType() const
{
    return child<Vexmor::VxpGui::VxStatusLabel>(QStringLiteral("VxStatusLabel"))->currentType();
}

bool Driver::waitStatus(StatusType type, int ms) const
{
    return QTest::qWaitFor([this, type] { return statusType() == type; }, ms);
}

QString Driver::logText() const
{
    return m_window->logTextView()->toPlainText();
}

// Counts lines, so an empty log gives 1. After "a" and "b" the mark is 2, and when "c" is added
// logSince(2) returns "b" and "c": the last line from before the mark is included.
int Driver::logMark() const
{
    return logText().split(QLatin1Char('\n')).size();
}

QStringList Driver::logSince(int mark) const
{
    // Progress lines of one run share a line, so a mark can move back by one.
    return logText().split(QLatin1Char('\n')).mid(qMax(0, mark - 1));
}

bool Driver::click(const QString& actionName)
{
    QToolButton* b = button(actionName);
    // A click sent to a hidden or disabled button would do nothing and go unnoticed, so it is
    // refused here and the caller learns of it.
    if (!b || !b->isEnabled() || !b->isVisible())
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    // Off the toolbar again, so that the button's status tip does not cover the status message.
    QTest::mouseMove(m_window->logTextView());
    return true;
}

bool Driver::stepComboTo(QComboBox* combo, const QString& text, Qt::MatchFlags flags)
{
    if (!combo || !combo->isEnabled())
        return false;
    const int wanted = combo->findText(text, flags);
    if (wanted < 0)
        return false;
    combo->setFocus();
    // Steps one entry per key press, as a user would, so the program sees each selection on the
    // way. The bound, 10 presses for 5 entries, ends the loop if the selection will not move or is
    // set back.
    for (int steps = 0; combo->currentIndex() != wanted && steps < combo->count() * 2; ++steps)
        QTest::keyClick(combo, combo->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
    return combo->currentIndex() == wanted;
}

bool Driver::chooseProbe(const QString& text)
{
    // Matches the end of an entry, so the text may leave out whatever stands before it in the
    // list.
    return stepComboTo(probeCombo(), text, Qt::MatchEndsWith);
}

bool Driver::waitProbeListed(const QString& text, int ms) const
{
    return QTest::qWaitFor([this, text] { return probeCombo()->findText(text, Qt::MatchEndsWith) >= 0; }, ms);
}

bool Driver::waitConnectReady(int ms) const
{
    return QTest::qWaitFor([this] { return enabled(QStringLiteral("m_action_connect_p")); }, ms);
}

bool Driver::clickFileSelector()
{
    QLabel* label = child<QLabel>(QStringLiteral("fileLabel"));
    if (!label || !label->isVisible() || !label->isEnabled())
        return false;
    // Clicks 12 pixels in from the right edge at half the height: on a label of 200 by 20 that is
    // the point (188, 10).
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() - 12, label->height() / 2));
    return true;
}

bool Driver::openFile(const QString& path, const QString& shotName)
{
    m_open_failure.clear();
    // Made before the click, since the click may not return until the dialog is closed. It stays
    // alive to the end of the function, so the dialog can be answered during the wait as well.
    auto dialog = answerFileDialog(path, shotName);
    if (!clickFileSelector()) {
        m_open_failure = QStringLiteral("the file row is hidden or disabled");
        return false;
    }
    // Both must hold: an answered dialog does not prove that the program took the file, and the
    // path alone may have been open before.
    if (!QTest::qWaitFor([this, &dialog, path] { return dialog->answered() && programmingFile() == path; },
                         Deadline)) {
        m_open_failure = QStringLiteral("'%1' is not the open file: %2").arg(path, dialog->describe());
        return false;
    }
    return true;
}

bool Driver::connectTarget()
{
    return waitConnectReady() && click(QStringLiteral("m_action_connect_p")) && waitState(State::Connected);
}

bool Driver::disconnectTarget()
{
    // The same action connects and disconnects, so the state is checked first; a click while not
    // connected would do the opposite.
    return state() == State::Connected && click(QStringLiteral("m_action_connect_p")) &&
           waitState(State::NotConnected);
}

QString Driver::programmingFile() const
{
    return m_window->programSettingsView()->getFile();
}

std::unique_ptr<FileDialogAnswer> Driver::answerFileDialog(const QString& path, const QString& shotName)
{
    std::function<void(QFileDialog&)> shown;
    if (!shotName.isEmpty())
        shown = [this, shotName](QFileDialog& dialog) { shot(shotName, &dialog); };
    return std::make_unique<FileDialogAnswer>(
        *m_window, [path](QFileDialog&) { return path; }, shown);
}

std::unique_ptr<DialogAnswer<QMessageBox>> Driver::answerMessageBox(QMessageBox::StandardButton button, QString* text,
                                                                   const QString& shotName)
{
    // The picture is taken before the button is pressed, as the box closes on that. A given text
    // pointer is kept in the lambda and has to stay valid until the box has been answered.
    return std::make_unique<DialogAnswer<QMessageBox>>([this, button, text, shotName](QMessageBox* box) {
        if (!shotName.isEmpty())
            shot(shotName, box);
        WindowFixture::pressButton(text, button)(box);
    });
}

QString Driver::describe() const
{
    const auto text = [this](const QString& name) {
        QLabel* label = child<QLabel>(name);
        return label ? label->text() : QStringLiteral("(none)");
    };
    QComboBox* platform = child<QComboBox>(QStringLiteral("m_platform_combo_p"));
    // The nine strings fill %1 to %9 in one call, and the number of running OpenOCDs then takes
    // %10, the one place left.
    return QStringLiteral("window state %1; status '%2' (%3); connection '%4'; power '%5'; probe '%6'%7; "
                          "platform '%8'; open file '%9'; OpenOCD running: %10")
        .arg(WindowFixture::enumName(state()), statusText(), WindowFixture::enumName(statusType()),
             text(QStringLiteral("ConnectedStatusLabel")), text(QStringLiteral("VxPowerStatusLabel")),
             probeCombo() ? probeCombo()->currentText() : QString(),
             probeCombo() && !probeCombo()->isEnabled() ? QStringLiteral(" (selector disabled)") : QString(),
             platform ? platform->currentText() : QString(), programmingFile())
        .arg(runningOpenOcds().size())
        + (m_unanswered->cancelled().isEmpty()
               ? QString()
               : QStringLiteral("; dialogs cancelled for want of an answer: ") +
                     m_unanswered->cancelled().join(QStringLiteral(", ")));
}

QString Driver::failure(const QString& what) const
{
    const QStringList log = logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Shows at most the last eight non-blank lines: of 20 it starts at index 12, and with fewer
    // than eight qMax keeps the start at 0.
    return QStringLiteral("%1\n  %2\n  last log lines:\n    %3")
        .arg(what, describe(), log.mid(qMax(0, log.size() - 8)).join(QStringLiteral("\n    ")));
}

// --- answering dialogs ---

DialogAnswerBase::DialogAnswerBase()
{
    // Only show events from now on are seen, so the object has to be created before the dialog
    // opens.
    qApp->installEventFilter(this);
}

DialogAnswerBase::~DialogAnswerBase()
{
    qApp->removeEventFilter(this);
}

// Takes the first window that recognise() accepts and ignores others from then on, also after that
// one has closed: one object answers one dialog.
bool DialogAnswerBase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && !m_dialog && !m_closed && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && recognise(widget)) {
            m_dialog = widget;
            m_name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                    : widget->objectName();
            // Answered from the event loop its modal run turns, once that runs.
            QMetaObject::invokeMethod(this, [this] { attempt(); }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void DialogAnswerBase::attempt()
{
    // The bound of the retries: a dialog that stays open through this many
    // answers, each on a later turn of its event loop, does not take them.
    const int Attempts = 50;
    if (!m_dialog) {
        m_closed = true;
        return;
    }
    // A dialog that is hidden or gone counts as closed. This is checked on the turn after an
    // answer, so answer() need not say whether it worked.
    if (!m_dialog->isVisible()) {
        m_closed = true;
        return;
    }
    if (m_attempts == Attempts) {
        m_failure = QStringLiteral("the dialog '%1' stayed open through %2 answers").arg(m_name).arg(Attempts);
        return;
    }
    ++m_attempts;
    answer(m_dialog);
    // Queued rather than called directly, so that the dialog can act on the answer before it is
    // looked at again.
    QMetaObject::invokeMethod(this, [this] { attempt(); }, Qt::QueuedConnection);
}

// Returns as soon as the dialog has closed or the answers have run out, and is true only in the
// first case; a timeout is false too.
bool DialogAnswerBase::wait(int ms)
{
    return QTest::qWaitFor([this] { return m_closed || !m_failure.isEmpty(); }, ms) && m_closed;
}

QString shotFolder()
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    // A data row gets a subfolder with each run of other characters turned into one dash, so that
    // "probe gone" of upgradeFails becomes "upgradeFails/probe-gone".
    if (const char* tag = QTest::currentDataTag())
        name += QLatin1Char('/') + QString::fromLatin1(tag).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")),
                                                                     QStringLiteral("-"));
    return QStringLiteral(VXP_SHOT_ROOT "/%1/%2")
        .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), name);
}

QString nextShotPath(const QString& name)
{
    const QString folder = shotFolder();
    QDir().mkpath(folder);
    // Numbers the pictures by those already there: with three in the folder the next is
    // "04-name.png", and the leading zero keeps them sorted. The number moves on only once a
    // picture has been saved.
    const int n = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files).size() + 1;
    return QStringLiteral("%1/%2-%3.png").arg(folder).arg(n, 2, 10, QLatin1Char('0')).arg(name);
}

QString Driver::shot(const QString& name, QWidget* dialog)
{
    const QString path = nextShotPath(name);

    QWidget* modal = dialog ? dialog : QApplication::activeModalWidget();
    // Lets pending changes arrive and then repaints at once, so that the picture shows the present
    // state and not the one before the last event.
    QApplication::processEvents();
    m_window->repaint();
    QRect area = m_window->frameGeometry();
    if (modal && modal != m_window) {
        modal->repaint();
        // Widens the area to take in a dialog that reaches beyond the window's frame.
        area |= modal->frameGeometry();
    }
    QPixmap picture;
    // On a display the screen shows what the user sees, a dialog over the window
    // included; the offscreen platform has only the widgets' own painting.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        picture = m_window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    else
        picture = m_window->grab();
    picture.save(path);
    return path;
}

} // namespace E2e
