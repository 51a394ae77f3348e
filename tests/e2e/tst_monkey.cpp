// A randomised robustness run of the real program: thousands of random user
// actions (enabled toolbar buttons, the file row, both selectors, settings
// edits, the options dialog, About), probes plugged and pulled through the
// simulated library's control API, OpenOCD killed, the device's scenario
// switched; every dialog answered at random. Afterwards the window must
// reach NotConnected or Connected, program a known image, and leave no
// OpenOCD running. The seed is fixed (VXP_MONKEY_SEED overrides it, and
// VXP_MONKEY_ACTIONS the number of actions) and printed with every failure;
// a GUI thread that stops turning aborts the run with the actions so far.

#include "e2efixture.h"

#include "gui/settings/jtagchainlabel.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programmeroptionsdialog.h"
#include "gui/settings/programsettingsview.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

using namespace E2e;
using Vexmor::VxpGui::ProbeSettingsView;
using Vexmor::VxpGui::ProgrammerOptionsDialog;

namespace {

const quint32 DefaultSeed = 20240611;
const int DefaultActions = 2500;
// The GUI thread turns every few milliseconds; this long without a turn is a
// hang. The run notes an action at least every few seconds, and this long
// without one means a dialog or a wait that nothing ends.
const int HangSeconds = 90;
const int StallSeconds = 240;

// The probes the monkey plugs: one plain probe with current firmware (the
// one the run ends with), one with old firmware that the window offers to
// upgrade, and one kit probe that stands for two kits.
struct MonkeyProbe
{
    QString name;
    QByteArray extra;
};

const QList<MonkeyProbe> Probes = {
    {QStringLiteral("Tarrik3-MK01"), QByteArray()},
    {QStringLiteral("Tarrik3-MK02"), WindowFixture::outdated() + R"(, "upgrade_ms": 100)"},
    {QStringLiteral("Tarrik3-MK03"), R"("pid": "0x0110", "hw_id": 1)"},
};
const QString FinalProbe = QStringLiteral("Tarrik3-MK01");
const QString FinalPlatform = QStringLiteral("Tolva 4");

const QStringList Scenarios = {QString(), QString(), QString(), QStringLiteral("program_error"),
                               QStringLiteral("connect_error"), QStringLiteral("operation_error"),
                               QStringLiteral("verify_error")};

quint32 seedFromEnvironment()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("VXP_MONKEY_SEED").toUInt(&ok);
    return ok ? seed : DefaultSeed;
}

int actionsFromEnvironment()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VXP_MONKEY_ACTIONS", &ok);
    return ok && n > 0 ? n : DefaultActions;
}

// The last actions of the run, for a failure message; the hang watch reads
// them from its own thread.
class ActionRing
{
public:
    static const int Size = 20;

    void add(const QString& action)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last.append(action);
        if (m_last.size() > Size)
            m_last.removeFirst();
        ++m_count;
    }
    QStringList last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }
    int count() const { return m_count.load(); }

private:
    mutable std::mutex m_mutex;
    QStringList m_last;
    std::atomic<int> m_count{0};
};

// Aborts the process when the GUI thread stops turning, or the run stops
// noting actions, after printing the seed and the last actions.
class HangWatch
{
public:
    HangWatch(quint32 seed, const ActionRing* history)
        : m_seed(seed)
        , m_history(history)
    {
        m_beat.setInterval(50);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { m_last = now(); });
        m_beat.start();
        m_last = now();
        m_thread = std::thread([this] { watch(); });
    }
    ~HangWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    static qint64 now()
    {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        int actions = m_history->count();
        qint64 since = now();
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; })) {
            if (m_history->count() != actions) {
                actions = m_history->count();
                since = now();
            }
            const bool hung = now() - m_last >= HangSeconds;
            if (!hung && now() - since < StallSeconds)
                continue;
            std::fprintf(stderr, "monkey: %s; seed %u; last actions:\n",
                         hung ? "the GUI thread has stopped turning" : "no action has been noted for minutes",
                         m_seed);
            for (const QString& action : m_history->last())
                std::fprintf(stderr, "  %s\n", qPrintable(action));
            std::fflush(stderr);
            std::abort();
        }
    }

    const quint32 m_seed;
    const ActionRing* m_history;
    QTimer m_beat;
    std::atomic<qint64> m_last{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// Hands every dialog the window shows (message boxes, the options dialog,
// About, the questions of a file dialog) to `respond`, from the event loop
// of its modal run. One that is still open on the next turn after its
// answer (it refused it, as the options dialog refuses a port out of range)
// is cancelled, as the user closes a dialog that does not go away.
class DialogResponder : public QObject
{
public:
    explicit DialogResponder(std::function<void(QDialog*)> respond)
        : m_respond(std::move(respond))
    {
        qApp->installEventFilter(this);
    }
    ~DialogResponder() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && !qobject_cast<QFileDialog*>(dialog)) {
                const QPointer<QDialog> shown(dialog);
                QMetaObject::invokeMethod(this, [this, shown] { answer(shown, 0); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void answer(const QPointer<QDialog>& dialog, int attempt)
    {
        if (!dialog || !dialog->isVisible())
            return;
        if (attempt == 0)
            m_respond(dialog);
        else if (auto* box = qobject_cast<QMessageBox*>(dialog.data()); box && box->escapeButton())
            box->escapeButton()->click();
        else
            dialog->reject();
        // Cancelled and still open: the run stalls, and the hang watch reports it.
        if (attempt < 2)
            QMetaObject::invokeMethod(this, [this, dialog, attempt] { answer(dialog, attempt + 1); },
                                      Qt::QueuedConnection);
    }

    std::function<void(QDialog*)> m_respond;
};

class Monkey
{
public:
    Monkey(Program& program, Driver& driver, quint32 seed)
        : m_program(program)
        , m_d(driver)
        , m_random(seed)
    {
        m_files = QStringList{workPath(QStringLiteral("monkey/app.hex")), workPath(QStringLiteral("monkey/app.srec")),
                   workPath(QStringLiteral("monkey/app.bin")), workPath(QStringLiteral("monkey/notes.txt")),
                   workPath(QStringLiteral("monkey/gone.hex"))};
        m_readTargets = QStringList{workPath(QStringLiteral("monkey/read.hex")), workPath(QStringLiteral("monkey/read.srec")),
                         workPath(QStringLiteral("monkey/read")), workPath(QStringLiteral("monkey/read.bin"))};
    }

    const ActionRing* history() const { return &m_history; }
    // What the file dialogs were answered, for a failure message.
    QString fileDialogs() const { return m_fileDialogs.describe(); }

    bool makeFiles()
    {
        return makeImage(m_files[0], 0x0, 0x4000) && makeImage(m_files[1], 0x0, 0x2000, QStringLiteral("srec")) &&
               makeImage(m_files[2], 0x0, 0x1000, QStringLiteral("binary")) &&
               WindowFixture::writeFile(m_files[3], "no image\n");
    }

    void step()
    {
        const int pick = int(draw(100));
        if (pick < 34)
            clickToolbar();
        else if (pick < 40)
            clickFileRow();
        else if (pick < 50)
            changeSelector();
        else if (pick < 64)
            editSetting();
        else if (pick < 74)
            plug();
        else if (pick < 80)
            pull();
        else if (pick < 85)
            note(QStringLiteral("kill OpenOCD (%1)").arg(killOpenOcds()));
        else if (pick < 89)
            switchScenario();
        else if (pick < 91)
            triggerMenuAction(QStringLiteral("m_action_programmer_options_p"));
        else if (pick < 92)
            triggerMenuAction(QStringLiteral("m_action_about_p"));
        else if (pick < 93)
            triggerMenuAction(QStringLiteral("m_action_settings"));
        // and else: only time passes
        QTest::qWait(int(draw(40)));
    }

    void note(const QString& action) { m_history.add(QStringLiteral("%1 [%2]").arg(action, stateName())); }

    // The file of a file dialog the window runs, or none to cancel it.
    QString chooseFile(QFileDialog& files)
    {
        const bool open = files.acceptMode() == QFileDialog::AcceptOpen;
        if (m_ending) {
            note(open ? QStringLiteral("file dialog: the known image") : QStringLiteral("file dialog cancelled at the end"));
            return open ? m_files.first() : QString();
        }
        const QStringList& choices = open ? m_files : m_readTargets;
        if (draw(6) == 0) {
            note(QStringLiteral("file dialog cancelled"));
            return QString();
        }
        const QString file = choices.at(int(draw(choices.size())));
        note(QStringLiteral("file dialog: %1").arg(QFileInfo(file).fileName()));
        return file;
    }

    // Answers a dialog the window shows.
    void answerDialog(QDialog* modal)
    {
        if (m_ending) {
            answerAtTheEnd(modal);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const QList<QAbstractButton*> buttons = box->buttons();
            QAbstractButton* button = buttons.isEmpty() ? nullptr : buttons.at(int(draw(buttons.size())));
            note(QStringLiteral("message box '%1': %2").arg(box->objectName(), button ? button->text() : QString()));
            if (button)
                button->click();
            else
                box->reject();
        } else {
            if (auto* mode = modal->findChild<QComboBox*>(ProgrammerOptionsDialog::UpgradeModeComboName))
                mode->setCurrentIndex(int(draw(mode->count())));
            const bool accept = draw(2) == 0;
            note(QStringLiteral("dialog '%1': %2").arg(modal->objectName(), accept ? "OK" : "Cancel"));
            accept ? modal->accept() : modal->reject();
        }
    }

    // --- the end of the run ---

    // From here on dialogs get the answers of a user who wants the known
    // image programmed: that image, and no to everything else.
    void endRun()
    {
        m_ending = true;
        qunsetenv("VXP_SIM_SCENARIO");
    }

    bool reachProgrammableState(QString* why)
    {
        endRun();
        const auto settled = [this] {
            const State s = m_d.state();
            return s != State::OperationInProgress && s != State::UpgradeInProgress && s != State::UpgradeFinished;
        };
        if (!QTest::qWaitFor(settled, Deadline * 2)) {
            *why = QStringLiteral("the window stays busy in state %1").arg(stateName());
            return false;
        }
        if (!m_plugged.contains(FinalProbe) || !m_present.contains(FinalProbe))
            plugProbe(Probes.first());
        if (!WindowFixture::settleBridge(*m_program.bridge)) {
            *why = QStringLiteral("the probe bridge does not answer");
            return false;
        }
        if (!m_d.waitProbeListed(FinalProbe)) {
            *why = QStringLiteral("the probe %1 is not listed").arg(FinalProbe);
            return false;
        }
        // A connect the run asked for last may still be on its way.
        const auto idle = [this] {
            return m_d.state() == State::Connected ||
                   (m_d.state() == State::NotConnected && m_d.probeCombo()->isEnabled());
        };
        if (!QTest::qWaitFor(idle, Deadline)) {
            *why = QStringLiteral("the window ends in state %1 with the probe selector %2, Connect %3")
                       .arg(stateName(), m_d.probeCombo()->isEnabled() ? "enabled" : "disabled",
                            m_d.enabled(QStringLiteral("m_action_connect_p")) ? "enabled" : "disabled");
            return false;
        }
        return true;
    }

    bool programKnownImage(QString* why)
    {
        if (m_d.state() == State::Connected) {
            if (!m_d.disconnectTarget() ||
                !QTest::qWaitFor([this] { return m_d.probeCombo()->isEnabled(); }, Deadline)) {
                *why = QStringLiteral("the disconnect ends in state %1").arg(stateName());
                return false;
            }
        }
        if (!m_d.chooseProbe(FinalProbe)) {
            *why = QStringLiteral("the probe %1 cannot be chosen").arg(FinalProbe);
            return false;
        }
        // What the run may have changed: the platform and the interface.
        QComboBox* platform = m_d.child<QComboBox>(QStringLiteral("m_platform_combo_p"));
        stepComboTo(platform, FinalPlatform);
        stepComboTo(m_d.child<QComboBox>(ProbeSettingsView::InterfaceComboName), QStringLiteral("SWD"));
        if (!m_d.waitConnectReady()) {
            *why = QStringLiteral("Connect stays disabled in state %1").arg(stateName());
            return false;
        }
        // The views rebuild their rows on the bridge's answers about the
        // probe chosen: a file row clicked before that may be retired.
        if (!WindowFixture::settleBridge(*m_program.bridge)) {
            *why = QStringLiteral("the probe bridge does not answer after the probe was chosen");
            return false;
        }
        // The run may have hidden the settings; the views rebuild their rows
        // for the chosen probe, and the new file row shows a moment later.
        QAction* settings = m_d.action(QStringLiteral("m_action_settings"));
        if (!settings->isChecked())
            settings->trigger();
        if (!QTest::qWaitFor(
                [this] {
                    QLabel* row = m_d.child<QLabel>(QStringLiteral("fileLabel"));
                    return row && row->isVisible() && row->isEnabled();
                },
                Deadline)) {
            *why = QStringLiteral("the file row stays hidden or disabled");
            return false;
        }
        const int dialogs = m_fileDialogs.asked();
        note(QStringLiteral("file row at the end"));
        if (!m_d.clickFileSelector()) {
            *why = QStringLiteral("the file row takes no click");
            return false;
        }
        if (!QTest::qWaitFor([this] { return m_d.programmingFile() == m_files.first(); }, Deadline)) {
            *why = QStringLiteral("the known image is not open: %1")
                       .arg(m_fileDialogs.asked() == dialogs ? QStringLiteral("the file row's click ran no file dialog")
                                                             : m_fileDialogs.describe());
            return false;
        }
        // A failure the run left on its way (a late answer of the bridge to
        // one of its requests) may turn this connect back; the user tries again.
        for (int attempt = 0; attempt < 3 && m_d.state() != State::Connected; ++attempt) {
            if (!m_d.waitConnectReady() || !m_d.click(QStringLiteral("m_action_connect_p")))
                break;
            note(QStringLiteral("final connect"));
            const bool answered = QTest::qWaitFor(
                [this] {
                    return m_d.state() == State::Connected ||
                           (m_d.state() == State::NotConnected && m_d.enabled(QStringLiteral("m_action_connect_p")));
                },
                Deadline);
            if (!answered)
                break;
        }
        if (m_d.state() != State::Connected ||
            !QTest::qWaitFor([this] { return m_d.enabled(QStringLiteral("m_action_program_p")); }, Deadline)) {
            *why = QStringLiteral("no connection for the program: state %1, status '%2'")
                       .arg(stateName(), m_d.statusText());
            return false;
        }
        const Driver::Message outcome = m_d.run(QStringLiteral("m_action_program_p"));
        if (outcome.type != StatusType::Success) {
            *why = QStringLiteral("the program of the known image ends with '%1'").arg(outcome.text);
            return false;
        }
        m_d.shot(QStringLiteral("programmed-after-the-run"));
        return m_d.disconnectTarget();
    }

private:
    void answerAtTheEnd(QDialog* modal)
    {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // No, else OK (which declines an upgrade offer too).
            QAbstractButton* button = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                const QMessageBox::ButtonRole role = box->buttonRole(b);
                if (role == QMessageBox::RejectRole || role == QMessageBox::NoRole)
                    button = b;
                else if (!button && role == QMessageBox::AcceptRole)
                    button = b;
            }
            note(QStringLiteral("message box '%1' at the end: %2").arg(box->objectName(), button ? button->text() : ""));
            button ? button->click() : box->reject();
        } else {
            note(QStringLiteral("dialog '%1' at the end: Cancel").arg(modal->objectName()));
            modal->reject();
        }
    }

    quint32 draw(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<quint32>(0, quint32(n - 1))(m_random); }

    QString stateName() const { return WindowFixture::enumName(m_d.state()); }

    void clickToolbar()
    {
        static const QStringList actions = {
            QStringLiteral("m_action_connect_p"), QStringLiteral("m_action_connect_p"),
            QStringLiteral("m_action_program_p"), QStringLiteral("m_action_erase_p"),
            QStringLiteral("m_action_verify_p"),  QStringLiteral("m_action_read_p"),
            QStringLiteral("m_action_power_p"),   QStringLiteral("m_action_open_p")};
        QStringList enabled;
        for (const QString& name : actions) {
            if (m_d.enabled(name))
                enabled << name;
        }
        if (enabled.isEmpty())
            return;
        const QString name = enabled.at(int(draw(enabled.size())));
        note(QStringLiteral("click %1").arg(name));
        m_d.click(name);
    }

    void clickFileRow()
    {
        QLabel* row = m_d.child<QLabel>(QStringLiteral("fileLabel"));
        if (!row || !row->isEnabled())
            return;
        note(QStringLiteral("file row"));
        m_d.clickFileSelector();
    }

    void triggerMenuAction(const QString& name)
    {
        QAction* action = m_d.action(name);
        if (!action || !action->isEnabled())
            return;
        note(QStringLiteral("menu %1").arg(name));
        action->trigger();
    }

    // One arrow key in a combo box, as the user steps through its entries.
    void stepCombo(QComboBox* combo, const QString& what)
    {
        if (!combo || !combo->isVisible() || !combo->isEnabled() || combo->count() < 2)
            return;
        const bool down = combo->currentIndex() == 0 || (combo->currentIndex() < combo->count() - 1 && draw(2) == 0);
        note(QStringLiteral("%1 %2 from '%3'").arg(what, down ? "down" : "up", combo->currentText()));
        combo->setFocus();
        QTest::keyClick(combo, down ? Qt::Key_Down : Qt::Key_Up);
    }

    void stepComboTo(QComboBox* combo, const QString& text)
    {
        Driver::stepComboTo(combo, text);
        QTest::qWait(0);
    }

    void changeSelector()
    {
        if (draw(2) == 0)
            stepCombo(m_d.probeCombo(), QStringLiteral("probe selector"));
        else
            stepCombo(m_d.child<QComboBox>(QStringLiteral("m_platform_combo_p")), QStringLiteral("platform selector"));
    }

    void editSetting()
    {
        static const QStringList probeCombos = {ProbeSettingsView::InterfaceComboName,
                                                ProbeSettingsView::FrequencyComboName,
                                                ProbeSettingsView::VoltageComboName,
                                                ProbeSettingsView::ResetTypeComboName,
                                                ProbeSettingsView::SFlashRestrictionsComboName};
        switch (draw(5)) {
        case 0:
        case 1: {
            const QString name = probeCombos.at(int(draw(probeCombos.size())));
            stepCombo(m_d.child<QComboBox>(name), name);
            break;
        }
        case 2: {
            // The program settings' own choices (access port, programming mode, ...).
            QList<QComboBox*> combos;
            for (QComboBox* c : m_program.window->programSettingsView()->findChildren<QComboBox*>()) {
                if (c->objectName().endsWith(QLatin1String("ComboBox")))
                    combos << c;
            }
            if (!combos.isEmpty()) {
                QComboBox* c = combos.at(int(draw(combos.size())));
                stepCombo(c, c->objectName());
            }
            break;
        }
        case 3: {
            auto* box = m_d.child<QCheckBox>(QStringLiteral("resetChipCheckBox"));
            if (box && box->isVisible() && box->isEnabled()) {
                note(QStringLiteral("Reset Chip"));
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->height() / 2, box->height() / 2));
            }
            auto* offset = m_d.child<QLineEdit>(QStringLiteral("offsetEdit"));
            if (offset && offset->isVisible() && offset->isEnabled()) {
                static const QStringList texts = {QStringLiteral("0x0"), QStringLiteral("0x100"), QStringLiteral("zz"),
                                                  QStringLiteral("-1"), QStringLiteral("0xFFFFFFFFFF")};
                const QString text = texts.at(int(draw(texts.size())));
                note(QStringLiteral("offset %1").arg(text));
                offset->setFocus();
                offset->selectAll();
                QTest::keyClicks(offset, text);
            }
            break;
        }
        case 4: {
            // The JTAG chain row: its refresh button and the chain's targets.
            auto* refresh = m_d.child<QPushButton>(Vexmor::VxpGui::JtagChainLabel::RefreshButtonName);
            QList<QRadioButton*> targets;
            for (QRadioButton* b : m_program.window->probeSettingsView()->findChildren<QRadioButton*>()) {
                if (b->objectName().startsWith(ProbeSettingsView::JtagTargetButtonPrefix) && b->isVisible())
                    targets << b;
            }
            if (!targets.isEmpty() && draw(2) == 0) {
                QRadioButton* b = targets.at(int(draw(targets.size())));
                note(QStringLiteral("chain target %1").arg(b->objectName()));
                QTest::mouseClick(b, Qt::LeftButton);
            } else if (refresh && refresh->isVisible() && refresh->isEnabled()) {
                note(QStringLiteral("chain refresh"));
                QTest::mouseClick(refresh, Qt::LeftButton);
            }
            break;
        }
        }
    }

    void plugProbe(const MonkeyProbe& probe)
    {
        if (!m_plugged.contains(probe.name)) {
            if (WindowFixture::plug(WindowFixture::probeJson(probe.name, probe.extra)))
                m_plugged << probe.name;
        } else {
            vxbsim_arrive(probe.name.toUtf8().constData());
        }
        m_present << probe.name;
        note(QStringLiteral("plug %1").arg(probe.name));
    }

    void plug() { plugProbe(Probes.at(int(draw(Probes.size())))); }

    void pull()
    {
        const QStringList present = m_present.values();
        if (present.isEmpty())
            return;
        const QString name = present.at(int(draw(present.size())));
        vxbsim_remove(name.toUtf8().constData());
        m_present.remove(name);
        note(QStringLiteral("pull %1").arg(name));
    }

    void switchScenario()
    {
        const QString scenario = Scenarios.at(int(draw(Scenarios.size())));
        if (scenario.isEmpty())
            qunsetenv("VXP_SIM_SCENARIO");
        else
            qputenv("VXP_SIM_SCENARIO", scenario.toLatin1());
        note(QStringLiteral("scenario '%1'").arg(scenario));
    }

    Program& m_program;
    Driver& m_d;
    std::mt19937 m_random;
    QStringList m_files;
    QStringList m_readTargets;
    ActionRing m_history;
    QSet<QString> m_plugged;
    QSet<QString> m_present;
    bool m_ending = false;
    // Both last: they answer from the start of the run to its end.
    FileDialogAnswer m_fileDialogs{*m_program.window, [this](QFileDialog& files) { return chooseFile(files); }};
    DialogResponder m_dialogs{[this](QDialog* dialog) { answerDialog(dialog); }};
};

} // namespace

class TstMonkey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WindowFixture::initIdentity();
        QVERIFY(WindowFixture::freshStart());
        usePrivateTelnetPort();
        useQuickSimulation();
        qputenv("VXP_SIM_STEP_MS", "5");
    }

    void randomActionsLeaveAWorkingWindow()
    {
        QDir(shotFolder()).removeRecursively();
        const quint32 seed = seedFromEnvironment();
        const int actions = actionsFromEnvironment();
        std::fprintf(stderr, "monkey: seed %u, %d actions (VXP_MONKEY_SEED, VXP_MONKEY_ACTIONS)\n", seed, actions);

        auto program = std::make_unique<Program>();
        QVERIFY2(program->active, "the window shown and active on the display");
        QString afterTheWindow;
        {
            Driver d(*program);
            Monkey monkey(*program, d, seed);
            QVERIFY2(monkey.makeFiles(), "the monkey's images made with objcopy");
            HangWatch watch(seed, monkey.history());
            // The seed, the last actions and what the window shows, with every
            // failure (in full: QFAIL, as a QVERIFY2 message is cut short).
            const auto failure = [&](const QString& why) {
                return QStringLiteral("%1\n  seed %2 (VXP_MONKEY_SEED=%2 repeats the run)\n  file dialogs: %3\n"
                                      "  last actions:\n    %4\n  %5")
                    .arg(why)
                    .arg(seed)
                    .arg(monkey.fileDialogs(), monkey.history()->last().join(QStringLiteral("\n    ")),
                         d.failure(QStringLiteral("the window:")));
            };

            for (int i = 0; i < actions; ++i) {
                monkey.step();
                if (i % 500 == 0)
                    d.shot(QStringLiteral("action-%1").arg(i));
            }
            d.shot(QStringLiteral("after-the-run"));

            QString why;
            if (!monkey.reachProgrammableState(&why))
                QFAIL(qPrintable(failure(why)));
            if (!monkey.programKnownImage(&why))
                QFAIL(qPrintable(failure(why)));
            afterTheWindow = failure(QStringLiteral("OpenOCD still runs once the window is gone"));
        }
        program.reset();
        if (!runningOpenOcds().isEmpty())
            QFAIL(qPrintable(afterTheWindow));
    }
};

QTEST_MAIN(TstMonkey)
#include "tst_monkey.moc"
