#pragma once

// What the window tests set up: an installation of their own beside the test
// executable (the shipped device configuration and firmware files), a
// recording stand-in for the OpenOCD back end whose answers the test emits,
// the real probe bridge over the simulated probe library, and the window
// itself, shown and active.

#include "fakebackend.h"
#include "bridge/vxbridgemodel.h"
#include "gui/mainwindow.h"
#include "gui/vxapplicationutils.h"
#include "gui/vxlogtextedit.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxcommontypes.h"
#include "model/vxcontroller.h"
#include "model/vxpdeviceconfig.h"

#include "tests/bridge/bridgefixture.h"
#include "tests/settings/dialogdriver.h"
#include "vxbridgesim.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPointer>
#include <QSettings>
#include <QSharedPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace WindowFixture {

using Vexmor::Model::ErrorCode;
using Vexmor::Model::FlashBank;
using Vexmor::Model::OperationStatus;
using Vexmor::Model::PowerStatus;
using Vexmor::Model::ProbeItem;
using Vexmor::Model::StatusType;
using Vexmor::VxBridgeModel::VxBridgeModel;
using Vexmor::VxpGui::MainWindow;
using State = Vexmor::VxpGui::MainWindow::State;

using BridgeFixture::appFile;
using BridgeFixture::Deadline;
using BridgeFixture::enumName;
using BridgeFixture::journal;
using BridgeFixture::loadBus;
using BridgeFixture::readFile;
using BridgeFixture::writeFile;

// The shipped device configuration and firmware files beside the executable.
inline bool installShippedFiles()
{
    return writeFile(appFile(QStringLiteral("scripts/vxpconfig.cfg")), readFile(QStringLiteral(VXP_SHIPPED_CONFIG))) &&
           BridgeFixture::installFirmware();
}

// The process identity the program gives itself, so that the settings land
// where the program keeps them.
inline void initIdentity()
{
    Vexmor::VxpGui::VxApplicationUtils::initApplicationInfo(QStringLiteral("Vexmor Programmer"), 4, 2, 0, 999);
}

// Once per test program: the identity, the installation and its device configuration.
inline bool prepareInstallation()
{
    initIdentity();
    if (!installShippedFiles())
        return false;
    Vexmor::Model::VxpDeviceConfig::instance()->initialize();
    return Vexmor::Model::VxpDeviceConfig::instance()->isInitialized();
}

// Before every test: no settings, an empty bus.
inline bool freshStart()
{
    QSettings().clear();
    return loadBus(R"({"probes": []})");
}

// --- the simulated probes ---

// A plain Tarrik3 with current firmware, SWD and JTAG, power control and a
// power monitor. `extra` holds keys ("key": value, ...) that are added to the
// probe's object or replace its own.
inline QByteArray probeJson(const QString& name, const QByteArray& extra = QByteArray())
{
    QJsonObject probe = QJsonDocument::fromJson(R"({ "product": "Tarrik3", "vid": "0x3F41", "pid": "0x0101",
        "usb_location": "1-1", "firmware": { "version": "2.7.918" },
        "interfaces": ["swd", "jtag", "power_control", "power_monitor"],
        "swd": { "clocks": [100, 400, 1000], "reset_types": "hardware,software" },
        "jtag": { "clocks": [100, 400], "reset_types": "hardware" },
        "power_monitor": { "can_measure": true, "voltage_mv": 3300 },
        "power_control": { "voltage_control": true, "continuous": false, "min_mv": 1800, "max_mv": 5000,
                           "discrete_mv": [1800, 2500, 3300, 5000] },
        "upgrade_ms": 0 })").object();
    probe.insert(QStringLiteral("name"), name);
    probe.insert(QStringLiteral("serial"), name);
    const QJsonObject overrides = QJsonDocument::fromJson("{" + extra + "}").object();
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        probe.insert(it.key(), it.value());
    return QJsonDocument(probe).toJson(QJsonDocument::Compact);
}

// A probe whose firmware is one release behind the shipped one.
inline QByteArray outdated()
{
    return R"("firmware": { "version": "2.6.840" })";
}

inline bool plug(const QByteArray& probe_json)
{
    return vxbsim_addProbe(probe_json.constData()) == VxBridgeOk;
}

inline bool pull(const QString& name)
{
    return vxbsim_remove(name.toUtf8().constData()) == VxBridgeOk;
}

// --- answering modal dialogs from the test ---

// The message boxes the window runs itself are answered once they are ready
// (see DialogDriver); its file dialogs go through its runner instead.
using DialogDriver::ModalAnswer;

// Answers the window's file dialogs through its runner, so that none waits
// to be answered from outside: a dialog shown first may not take an answer
// given then (its name field ignores selectFile() once it has the focus).
// `answer` sees the dialog as the window set it up and returns the name to
// choose, or an empty name to cancel; `shown`, when given, is called while
// the dialog shows over the window with the name in it (for a screenshot).
// The name goes through the dialog's own accept(), which checks it as it
// does for a user (and asks before replacing a file); a name it refuses
// leaves the dialog open, which counts as cancelled. While the object lives
// it answers every dialog; after it the window refuses them, so that a
// dialog no test expected cannot wait.
class FileDialogAnswer
{
public:
    FileDialogAnswer(MainWindow& window, std::function<QString(QFileDialog&)> answer,
                     std::function<void(QFileDialog&)> shown = nullptr)
        : m_window(&window)
        , m_answer(std::move(answer))
        , m_shown(std::move(shown))
    {
        window.setFileDialogRunner([this](QFileDialog& dialog) { return run(dialog); });
    }

    ~FileDialogAnswer()
    {
        if (m_window)
            m_window->setFileDialogRunner(refuseFileDialogs);
    }

    FileDialogAnswer(const FileDialogAnswer&) = delete;
    FileDialogAnswer& operator=(const FileDialogAnswer&) = delete;

    // A dialog was answered and its answer taken (for a cancel: given).
    bool answered() const { return m_answered > 0; }
    // Dialogs the window ran while this lived.
    int asked() const { return m_asked; }
    // Dialogs that stayed open on the name given.
    int refused() const { return m_refused; }
    // Why the last answer did not take effect: empty when the dialog was
    // cancelled as asked or accepted the name chosen.
    const QString& failure() const { return m_failure; }
    // What the answers were, for a failure message.
    QString describe() const
    {
        if (m_asked == 0)
            return QStringLiteral("no file dialog was run");
        return QStringLiteral("%1 file dialog(s) run, the last answered with %2%3")
            .arg(m_asked)
            .arg(m_last.isEmpty() ? QStringLiteral("Cancel") : QLatin1Char('\'') + m_last + QLatin1Char('\''),
                 m_failure.isEmpty() ? QString() : QStringLiteral(": ") + m_failure);
    }

    static int refuseFileDialogs(QFileDialog& dialog)
    {
        qWarning().noquote() << "a file dialog no test expected:" << dialog.windowTitle();
        return QDialog::Rejected;
    }

private:
    int run(QFileDialog& dialog)
    {
        ++m_asked;
        m_failure.clear();
        m_last = m_answer(dialog);
        if (m_last.isEmpty()) {
            ++m_answered;
            return QDialog::Rejected;
        }
        // Chosen while the dialog is hidden: its name field takes the name then.
        dialog.selectFile(m_last);
        if (m_shown) {
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog, Deadline))
                qWarning() << "the file dialog" << dialog.objectName() << "was not shown for its screenshot";
            m_shown(dialog);
        }
        const QStringList chosen = dialog.selectedFiles();
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
        if (m_shown)
            dialog.hide();
        if (dialog.result() != QDialog::Accepted) {
            ++m_refused;
            m_failure = QStringLiteral("the file dialog '%1' did not accept '%2' (it held %3)")
                            .arg(dialog.objectName(), m_last, chosen.join(QStringLiteral(", ")));
            return QDialog::Rejected;
        }
        ++m_answered;
        return QDialog::Accepted;
    }

    QPointer<MainWindow> m_window;
    std::function<QString(QFileDialog&)> m_answer;
    std::function<void(QFileDialog&)> m_shown;
    int m_asked = 0;
    int m_answered = 0;
    int m_refused = 0;
    QString m_last;
    QString m_failure;
};

// The text of a message box and the button pressed to close it.
inline std::function<void(QMessageBox*)> pressButton(QString* text, QMessageBox::StandardButton button)
{
    return [text, button](QMessageBox* box) {
        if (text)
            *text = box->text();
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->reject();
    };
}

// --- Qt's messages ---

// Records the warnings logged while it lives, but those of the offscreen
// platform, which cannot do all a desktop window asks of it (failures the
// window reports are critical messages, not warnings); every message still
// goes on to the handler before it.
class WarningRecorder
{
public:
    WarningRecorder()
    {
        warnings().clear();
        previous() = qInstallMessageHandler(&WarningRecorder::record);
    }
    ~WarningRecorder() { qInstallMessageHandler(previous()); }

    static QStringList& warnings()
    {
        static QStringList list;
        return list;
    }

private:
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && !message.startsWith(QLatin1String("This plugin does not support")))
            warnings() << message;
        if (previous())
            previous()(type, context, message);
    }
};

// --- the window ---

// Waits within the fixture's bound; a wait that runs out says what it waited
// for, so that a helper returning false names its cause beside the test's line.
inline bool waitFor(const std::function<bool()>& condition, const char* what)
{
    if (QTest::qWaitFor(condition, Deadline))
        return true;
    qWarning("gave up after %d ms waiting for %s", int(Deadline), what);
    return false;
}

// Waits until the probe library has delivered what was plugged and pulled,
// and `bridge` has served every request made so far.
inline bool settleBridge(VxBridgeModel& bridge)
{
    if (vxbsim_waitDelivered(Deadline) != VxBridgeOk) {
        qWarning("gave up after %d ms waiting for the probe library to deliver its arrivals", int(Deadline));
        return false;
    }
    bool answered = false;
    const QMetaObject::Connection c =
        QObject::connect(&bridge, &VxBridgeModel::version, [&answered] { answered = true; });
    bridge.getVersion();
    const bool ok = waitFor([&answered] { return answered; }, "the bridge to serve its requests");
    QObject::disconnect(c);
    return ok;
}

class Harness
{
public:
    explicit Harness(bool activate = true)
        : backend(QSharedPointer<FakeBackend>::create())
        , bridge(QSharedPointer<VxBridgeModel>::create(fastTimings()))
    {
        window.reset(new MainWindow(backend, bridge, options, controller));
        window->setFileDialogRunner(FileDialogAnswer::refuseFileDialogs);
        window->show();
        if (activate) {
            QApplication::setActiveWindow(window.get());
            window->activateWindow();
            active = QTest::qWaitForWindowActive(window.get());
        }
    }

    ~Harness()
    {
        window.reset();
        bridge.reset();
        backend.reset();
    }

    static Vexmor::VxBridgeModel::VxBridgeTimings fastTimings()
    {
        Vexmor::VxBridgeModel::VxBridgeTimings t;
        t.powerPollMs = 50;
        t.powerRetryMs = 50;
        t.powerSettleMs = 0;
        t.restartPauseMs = 0;
        return t;
    }

    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        return window->findChild<T*>(name);
    }

    QAction* action(const QString& name) const { return child<QAction>(name); }
    QComboBox* probeCombo() const { return child<QComboBox>(QStringLiteral("m_probe_combo_p")); }
    QComboBox* platformCombo() const { return child<QComboBox>(QStringLiteral("m_platform_combo_p")); }
    QString statusText() const { return child<QLabel>(QStringLiteral("VxStatusLabel"))->text(); }
    QString connectedText() const { return child<QLabel>(QStringLiteral("ConnectedStatusLabel"))->text(); }
    QString powerText() const { return child<QLabel>(QStringLiteral("VxPowerStatusLabel"))->text(); }
    State state() const { return window->getUIState(); }
    bool enabled(const QString& action_name) const { return action(action_name)->isEnabled(); }

    // Waits until the placeholder probe of the library has arrived.
    bool waitForLibrary()
    {
        return waitFor([this] { return probeCombo()->findText(QStringLiteral("None")) >= 0; },
                       "the probe library's placeholder row");
    }

    // Plugs a probe and waits for its row.
    bool plugAndWait(const QString& name, const QByteArray& extra = QByteArray())
    {
        if (!waitForLibrary() || !plug(probeJson(name, extra)))
            return false;
        // A kit probe shows as its kits' rows, each ending in the serial number.
        return waitFor([this, name] { return probeCombo()->findText(name, Qt::MatchEndsWith) >= 0; },
                       "the plugged probe's row in the selector");
    }

    // Selects the row as the user does and waits for the bridge's answer
    // that lets Connect be used.
    bool select(const QString& text)
    {
        const int row = probeCombo()->findText(text);
        if (row < 0) {
            qWarning("no row '%s' in the probe selector", qPrintable(text));
            return false;
        }
        probeCombo()->setCurrentIndex(row);
        emit probeCombo()->textActivated(text);
        return waitFor([this] { return enabled(QStringLiteral("m_action_connect_p")); },
                       "Connect to be enabled once the bridge answered about the chosen probe");
    }

    // A probe, plugged, selected and ready for Connect.
    bool notConnectedWith(const QString& name, const QByteArray& extra = QByteArray())
    {
        return plugAndWait(name, extra) && select(name) && state() == State::NotConnected;
    }

    // Connects through the bridge's monitor stop to the stand-in back end.
    bool connectTarget()
    {
        const int before = backend->callsOf(QStringLiteral("connectToBackend")).size();
        action(QStringLiteral("m_action_connect_p"))->trigger();
        if (!waitFor([this, before] { return backend->callsOf(QStringLiteral("connectToBackend")).size() > before; },
                     "Connect to reach the back end"))
            return false;
        emit backend->backendConnected();
        return state() == State::Connected;
    }

    // Waits until the bridge has run every request made so far.
    bool settle() { return settleBridge(*bridge); }

    QString logText() const { return window->logTextView()->toPlainText(); }

    bool active = false;
    DialogDriver::StrayDialogGuard strayDialogs;
    Vexmor::Model::ProgrammerOptionsModel options;
    Vexmor::Model::VxController controller;
    QSharedPointer<FakeBackend> backend;
    QSharedPointer<VxBridgeModel> bridge;
    std::unique_ptr<MainWindow> window;
};

} // namespace WindowFixture
