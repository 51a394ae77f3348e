// Takes the user guide's pictures of the real main window, offscreen: the
// window as it stands after a successful programming run, with its parts
// numbered for the guide's legend, the status bar while the run goes on, and
// the program and probe settings views each on its own. The window works
// over the simulated probe library and a scripted stand-in for the OpenOCD
// back end, so that no probe and no OpenOCD are needed at build time.
//
//   vxp_make_shots <probe bus.json> <output directory>
//
// Writes window.png, progress.png, program-settings.png and
// probe-settings.png; fails (exit code 1, naming what it waited for) when
// the window does not reach a state the pictures show.
#include "docs/shots/callouts.h"
#include "docs/shots/shotbackend.h"
#include "docs/shots/windowlegend.h"

#include "bridge/vxbridgemodel.h"
#include "bridge/vxbridgetimings.h"
#include "gui/mainwindow.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"
#include "gui/vxapplicationutils.h"
#include "gui/vxlogtextedit.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxcontroller.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>

using GuideShots::Callouts;
using GuideShots::ShotBackend;
using Vexmor::VxBridgeModel::VxBridgeModel;
using Vexmor::VxpGui::MainWindow;
using Vexmor::VxpGui::VxLogTextEdit;
using State = MainWindow::State;

namespace {

// Bounds every wait for something that is due at once, on a loaded machine
// and in a sanitizer build too; never a measure of speed.
const int WaitBoundMs = 60000;
// The settings views and the status bar are taken from a narrow window, so
// that the guide can show them near their size on screen; the whole window
// from a wide one, wide enough for the connected toolbar (it grows when its
// toolbar needs more).
const int PartsShotWidth = 600;
const int ShotWidth = 1000;
const int ShotHeight = 720;
// Pictures at twice the screen's pixels stay sharp in print.
const QByteArray ScaleFactor = "2";

const QString ProbeRow = QStringLiteral("Tarrik3-1C0E0101002F0A00");
const QString Platform = QStringLiteral("Tolva 61/62/63");
const QString SuccessMessage = QStringLiteral("Device programmed successfully");

void fail(const QString& why)
{
    std::fprintf(stderr, "vxp_make_shots: %s\n", qPrintable(why));
}

// Runs the event loop until `condition` holds; false, saying what it waited
// for, when it still does not hold after WaitBoundMs.
bool waitFor(const std::function<bool()>& condition, const QString& what)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.exit(0);
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    poll.start();
    bound.start(WaitBoundMs);
    if (loop.exec() == 0)
        return true;
    fail(QStringLiteral("gave up after %1 s waiting for %2").arg(WaitBoundMs / 1000).arg(what));
    return false;
}

bool save(const QImage& picture, const QString& path)
{
    if (!picture.isNull() && picture.save(path, "PNG"))
        return true;
    fail(QStringLiteral("cannot write %1").arg(path));
    return false;
}

// The programming file the pictures show; it must exist for Program. Its
// place does not depend on the build tree, so that the picture reads the
// same on every machine, and it is replaced whole, so that builds running
// at once never see it half written. The folder's name is known in advance,
// so it is used only when it is a real folder of our own that nobody else may
// write to: a link or another user's folder could steer the write elsewhere.
QString writeProgrammingFile()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/vexmor-guide");
    const QString path = dir + QStringLiteral("/blinky.hex");
    QDir().mkpath(dir);
    struct stat st = {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        ::chmod(QFile::encodeName(dir).constData(), S_IRWXU) != 0) {
        fail(QStringLiteral("%1 is not a folder of this user's own").arg(dir));
        return QString();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(":0400000000000000FC\n:00000001FF\n") < 0 ||
        !file.commit()) {
        fail(QStringLiteral("cannot write %1").arg(path));
        return QString();
    }
    return path;
}

class Shots
{
public:
    explicit Shots(const QString& out_dir)
        : m_out_dir(out_dir)
        , m_backend(QSharedPointer<ShotBackend>::create())
        , m_bridge(QSharedPointer<VxBridgeModel>::create(timings()))
    {
        m_window.reset(new MainWindow(m_backend, m_bridge, m_options, m_controller));
        m_window->resize(PartsShotWidth, ShotHeight);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
    }

    ~Shots()
    {
        // The window goes first: it stores its probes' settings through the bridge's probes.
        m_window.reset();
        m_bridge.reset();
        m_backend.reset();
    }

    bool run(const QString& file)
    {
        return findParts() && selectProbe() && openFile(file) && shootProbeSettings() && connectTarget() &&
               shootProgress() && finishProgram() && showRegions() && shootProgramSettings() && shootWindow();
    }

private:
    static Vexmor::VxBridgeModel::VxBridgeTimings timings()
    {
        // The first voltage reading comes at once; nothing here waits for a later one.
        Vexmor::VxBridgeModel::VxBridgeTimings t;
        t.powerSettleMs = 0;
        t.restartPauseMs = 0;
        return t;
    }

    template <typename T>
    bool find(T*& part, const QString& name)
    {
        part = m_window->findChild<T*>(name);
        if (!part)
            fail(QStringLiteral("the window has no %1").arg(name));
        return part != nullptr;
    }

    bool findParts()
    {
        return find(m_probe_combo_p, QStringLiteral("m_probe_combo_p")) &&
               find(m_platform_combo_p, QStringLiteral("m_platform_combo_p")) &&
               find(m_status_label_p, QStringLiteral("VxStatusLabel")) &&
               find(m_power_label_p, QStringLiteral("VxPowerStatusLabel")) &&
               find(m_connected_label_p, QStringLiteral("ConnectedStatusLabel")) &&
               find(m_progress_bar_p, QStringLiteral("m_progress_bar_p"));
    }

    bool connectReady() const { return m_window->actionConnect()->isEnabled(); }

    // Chooses a row of a selector as the user does, and waits until Connect
    // can be used with it.
    bool choose(QComboBox* combo, const QString& text, const QString& what)
    {
        if (!waitFor([combo, text] { return combo->findText(text) >= 0; }, what + QStringLiteral(" to list ") + text))
            return false;
        combo->setCurrentIndex(combo->findText(text));
        emit combo->textActivated(text);
        return waitFor([this] { return connectReady(); }, QStringLiteral("Connect after choosing ") + text);
    }

    bool selectProbe()
    {
        return choose(m_probe_combo_p, ProbeRow, QStringLiteral("the Probe/Kit selector")) &&
               choose(m_platform_combo_p, Platform, QStringLiteral("the Platform selector")) &&
               waitFor([this] { return m_power_label_p->text().contains(QLatin1String("mV")); },
                       QStringLiteral("the power label's first reading"));
    }

    bool openFile(const QString& file)
    {
        // Answered through the window's own seam: the dialog is never shown.
        m_window->setFileDialogRunner([file](QFileDialog& dialog) {
            dialog.selectFile(file);
            return int(QDialog::Accepted);
        });
        m_window->actionOpen()->trigger();
        return waitFor([this, file] { return m_window->programSettingsView()->getFile() == file; },
                       QStringLiteral("the File row to show ") + file);
    }

    // True once every row of the view is in view, none behind a scroll bar.
    static bool allRowsShown(QTreeWidget* view)
    {
        return !view->verticalScrollBar()->isVisible();
    }

    bool shootProbeSettings()
    {
        // While not connected, so that the settings read as the user edits them.
        QTreeWidget* view = m_window->probeSettingsView();
        if (!waitFor([view] { return allRowsShown(view); }, QStringLiteral("every probe setting in view")))
            return false;
        return save(view->grab().toImage(), picture("probe-settings.png"));
    }

    bool connectTarget()
    {
        m_window->actionConnect()->trigger();
        return waitFor(
            [this] {
                return m_window->getUIState() == State::Connected &&
                       m_connected_label_p->text() == ShotBackend::DevicePartNumber &&
                       m_window->actionProgram()->isEnabled() && m_window->actionVerify()->isEnabled();
            },
            QStringLiteral("the connected state with the device's part number, Program and Verify"));
    }

    bool shootProgress()
    {
        m_window->actionProgram()->trigger();
        if (!waitFor(
                [this] {
                    return m_backend->programPaused() && m_progress_bar_p->isVisible() &&
                           m_progress_bar_p->value() == int(ShotBackend::PausedAtPercent);
                },
                QStringLiteral("the progress bar at %1 %").arg(ShotBackend::PausedAtPercent)))
            return false;
        return save(m_window->statusBar()->grab().toImage(), picture("progress.png"));
    }

    bool finishProgram()
    {
        m_backend->finishProgram();
        VxLogTextEdit* log = m_window->logTextView();
        return waitFor(
            [this, log] {
                return m_window->getUIState() == State::Connected && !m_progress_bar_p->isVisible() &&
                       m_status_label_p->text() == SuccessMessage &&
                       m_connected_label_p->text() == ShotBackend::DevicePartNumber &&
                       log->toPlainText().endsWith(QLatin1String("reset run"));
            },
            QStringLiteral("the status \"%1\" and the reset after it in the log").arg(SuccessMessage));
    }

    // A part that changes its size (the Settings panel grows with the
    // verify regions) takes its new size at once, but the window places the
    // parts around it again only from a posted event: a picture taken
    // before then shows the panel over the log.
    bool layoutSettled(const QString& after)
    {
        const QWidget* settings = m_window->findChild<QDockWidget*>(QStringLiteral("settingsDockWidget"));
        const QWidget* central = m_window->centralWidget();
        if (!settings || !central) {
            fail(QStringLiteral("the window has no Settings panel or no log area"));
            return false;
        }
        return waitFor([settings, central] { return settings->geometry().bottom() < central->geometry().top(); },
                       QStringLiteral("the Settings panel to sit above the log after ") + after);
    }

    // The log's last lines in view, as a user who scrolls to its end sees
    // them, whatever scrolling the lines of the run before left behind.
    bool logAtEnd()
    {
        QScrollBar* bar = m_window->logTextView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        return waitFor([bar] { return bar->value() == bar->maximum(); }, QStringLiteral("the log at its end"));
    }

    // The Verify Regions row opened, as a click on its arrow does.
    bool showRegions()
    {
        QTreeWidget* view = m_window->programSettingsView();
        const QList<QTreeWidgetItem*> rows = view->findItems(QStringLiteral("Verify Regions"), Qt::MatchExactly);
        if (rows.size() != 1 || rows.first()->childCount() == 0) {
            fail(QStringLiteral("the program settings have no Verify Regions row with regions"));
            return false;
        }
        view->expandItem(rows.first());
        return waitFor([view] { return allRowsShown(view); }, QStringLiteral("every verify region in view")) &&
               layoutSettled(QStringLiteral("opening the verify regions"));
    }

    bool shootProgramSettings()
    {
        return save(m_window->programSettingsView()->grab().toImage(), picture("program-settings.png"));
    }

    bool shootWindow()
    {
        // Every action of the connected toolbar in view, none behind the
        // toolbar's extension button.
        QToolBar* toolbar = m_window->getToolbar();
        const int needed = toolbar->sizeHint().width() + (m_window->width() - toolbar->width());
        m_window->resize(qMax(ShotWidth, needed), m_window->height());
        if (!waitFor([toolbar] { return toolbar->width() >= toolbar->sizeHint().width(); },
                     QStringLiteral("the window to widen for its toolbar")) ||
            !layoutSettled(QStringLiteral("widening the window")) || !logAtEnd())
            return false;
        const QImage shot = m_window->grab().toImage();
        Callouts callouts(m_window->size());
        const QString failure = GuideShots::numberParts(*m_window, shot, callouts);
        if (!failure.isEmpty()) {
            fail(failure);
            return false;
        }
        const QColor background = m_window->palette().color(QPalette::Window);
        return save(callouts.drawOnto(shot, background), picture("window.png"));
    }

    QString picture(const char* name) const { return m_out_dir + QLatin1Char('/') + QLatin1String(name); }

    const QString m_out_dir;
    Vexmor::Model::ProgrammerOptionsModel m_options;
    Vexmor::Model::VxController m_controller;
    QSharedPointer<ShotBackend> m_backend;
    QSharedPointer<VxBridgeModel> m_bridge;
    std::unique_ptr<MainWindow> m_window;
    QComboBox* m_probe_combo_p = nullptr;
    QComboBox* m_platform_combo_p = nullptr;
    QLabel* m_status_label_p = nullptr;
    QLabel* m_power_label_p = nullptr;
    QLabel* m_connected_label_p = nullptr;
    QProgressBar* m_progress_bar_p = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vxp_make_shots <probe bus.json> <output directory>\n");
        return 2;
    }
    // Before anything reaches the probe library or a screen: the bus of the
    // pictures, and no display needed.
    qputenv("VXBRIDGE_SIM_CONFIG", QFile::encodeName(QFileInfo(QFile::decodeName(argv[1])).absoluteFilePath()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The same pixels on every machine, whatever scaling its user asks for.
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
    qunsetenv("QT_FONT_DPI");
    qputenv("QT_SCALE_FACTOR", ScaleFactor);
    const QString out_dir = QFileInfo(QFile::decodeName(argv[2])).absoluteFilePath();
    // A build step says only what goes wrong; the window's debug and info
    // lines would bury it.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));

    Vexmor::VxpGui::VxApplicationUtils::initApplicationInfo(QStringLiteral("Vexmor Programmer"), 4, 2, 0, 999);
    // The window's settings live in a folder of this run's own, never in
    // the user's: every run starts from none, and builds running at once
    // never share them.
    const QTemporaryDir settings_dir;
    if (!settings_dir.isValid()) {
        fail(QStringLiteral("cannot create a folder for the window's settings"));
        return 1;
    }
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());

    QApplication app(argc, argv);
    GuideShots::usePictureLook();

    if (!QDir().mkpath(out_dir)) {
        fail(QStringLiteral("cannot create %1").arg(out_dir));
        return 1;
    }
    const QString file = writeProgrammingFile();
    if (file.isEmpty())
        return 1;
    bool ok = false;
    {
        Shots shots(out_dir);
        ok = shots.run(file);
    }
    return ok ? 0 : 1;
}
