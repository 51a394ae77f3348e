// The window's form as the user meets it: object names, actions, menus, the
// toolbar, the look without a probe, the progress display, About, View Help,
// the options dialog, the settings dock and the window's own settings.

#include "windowfixture.h"

#include "gui/settings/probesettingsview.h"
#include "gui/settings/programmeroptionsdialog.h"
#include "gui/settings/programsettingsview.h"

#include <QContextMenuEvent>
#include <QLayout>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

using namespace WindowFixture;

namespace {

// Path of the file behind a default QSettings, which lets garbageInTheGroup() write raw text where
// the window will read its settings.
QString settingsFile()
{
    return QSettings().fileName();
}

// The object names of a menu's visible entries, a separator as "-".
QStringList menuEntries(const QWidget* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        // Hidden entries go first, so separators with only hidden entries between them become
        // neighbours. With no recent file the File menu gives Verify, "-", Exit; with one recent
        // file between the separators it gives two "-".
        if (!a->isVisible())
            continue;
        if (a->isSeparator()) {
            if (out.isEmpty() || out.last() != QLatin1String("-")) // consecutive ones show as one
                out << QStringLiteral("-");
        } else {
            // An action that opens a menu is listed under the menu's name, which is how the menu
            // bar comes out as menuFile, menuView and so on.
            out << (a->menu() ? a->menu()->objectName() : a->objectName());
        }
    }
    return out;
}

// The first-start width the window gives itself; never below its own minimum.
int firstStartWidth(MainWindow& window, const QRect& available)
{
    // Qt does not let a window become narrower than its minimum width, so a smaller first-start
    // width shows as that minimum. If firstStartSize() gave 640 and the minimum were 700, the
    // window would be 700 wide.
    return qMax(window.firstStartSize(available).width(), window.minimumWidth());
}

// A kit probe whose rows carry the longest kit name of the shipped
// configuration and a serial number of full length.
const QString KitSerial = QStringLiteral("05A3110B01221400");
// The row ends in KitSerial: reach() plugs the probe in by its serial number and then selects it
// by this text, so the two constants have to change together.
const QString LongKitRow = QStringLiteral("Tolva6-Pioneer-Kit-05A3110B01221400");
// Members of a JSON object without the braces, handed to plugAndWait() next to the serial number.
const QByteArray KitProbe = R"("pid": "0x0110", "hw_id": 1)";

// Lays the window out at once, as the event loop does before it paints.
void layOut(MainWindow& window)
{
    // Delivers the waiting layout requests of all widgets and leaves other posted events alone.
    // The toolbar is activated before the window, because the window's layout works with the size
    // that the toolbar asks for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.getToolbar()->layout()->activate();
    window.layout()->activate();
}

// What the toolbar keeps out of sight: each visible action whose widget is
// not shown, and the extension button that would offer them.
QStringList outOfSight(const QToolBar* bar)
{
    QStringList out;
    for (QAction* a : bar->actions()) {
        // An action that is hidden on purpose, such as Abort while nothing runs, is not missing
        // from the toolbar and must not be reported.
        if (!a->isVisible() || a->isSeparator())
            continue;
        const QWidget* w = bar->widgetForAction(a);
        // isVisible() is also false when a parent is hidden, so the answer means something only
        // for a window that is shown. An action without any widget counts as out of sight too.
        if (!w || !w->isVisible())
            out << (w && !w->objectName().isEmpty() ? w->objectName() : a->objectName());
    }
    // This is the object name that Qt itself gives to the button. It is looked at separately, so
    // that an extension button in view is reported even if no action was found hidden.
    const auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    if (extension && extension->isVisible())
        out << QStringLiteral("extension button");
    return out;
}

// Names the toolbar's content in order, hidden actions included, which is why Abort is in the list
// that toolbar() expects. A widget put in through a QWidgetAction goes by its own name, a plain
// tool button by the name of its action: Connect appears as m_action_connect_p although its button
// is called m_connect_button_p.
QStringList toolbarEntries(const QToolBar* bar)
{
    QStringList out;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (auto* wa = qobject_cast<QWidgetAction*>(a))
            out << wa->defaultWidget()->objectName();
        else if (QWidget* w = bar->widgetForAction(a); w && qobject_cast<QToolButton*>(w) == nullptr)
            out << w->objectName();
        else
            out << a->objectName();
    }
    return out;
}

} // namespace

// Each test makes its own window, since many of them have to prepare settings or choose how the
// Harness is built first. Some tests only read what the window set up; others trigger its actions
// or emit the signals of the back end and the bridge, and then look at the widgets. Settings are
// checked by closing one window and reading the stored values or making a second window from them.
class TstWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(prepareInstallation());
    }

    void init()
    {
        // The window is not made here as in the close tests: it reads its settings when it is
        // built, so a test that writes settings has to do so before it creates the Harness.
        QVERIFY(freshStart());
    }

    // A failed QVERIFY leaves the test function at once, so the window is destroyed here and not
    // at the end of each test.
    void cleanup() { m_h.reset(); }

    void objectNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        const QStringList actions = {"m_action_open_p",     "m_action_connect_p",   "m_action_program_p",
                                     "m_action_abort_p",    "m_action_power_p",     "m_action_erase_p",
                                     "m_action_read_p",     "m_action_verify_p",    "m_action_exit_p",
                                     "m_action_user_guide_p", "m_action_about_p",   "m_action_programmer_options_p",
                                     "m_action_upgrade_firmware_p", "m_action_settings"};
        for (const QString& a : actions)
            QTest::newRow(qPrintable(a)) << a << "QAction";
        const QList<QPair<QString, QString>> widgets = {
            {"centralWidget", "QWidget"},
            {"logDockWidget", "QDockWidget"},
            {"m_log_textedit_p", "Vexmor::VxpGui::VxLogTextEdit"},
            {"menuBar", "QMenuBar"},
            {"menuFile", "QMenu"},
            {"menuView", "QMenu"},
            {"menuOptions", "QMenu"},
            {"menuHelp", "QMenu"},
            {"mainToolBar", "QToolBar"},
            {"statusBar", "QStatusBar"},
            {"settingsDockWidget", "QDockWidget"},
            {"m_program_settings_treeview_p", "Vexmor::VxpGui::ProgramSettingsView"},
            {"m_probe_settings_tree_view_p", "Vexmor::VxpGui::ProbeSettingsView"},
            {"m_probe_combo_p", "QComboBox"},
            {"m_platform_combo_p", "QComboBox"},
            {"m_progress_bar_p", "QProgressBar"},
            {"VxStatusLabel", "Vexmor::VxpGui::VxStatusLabel"},
            {"VxPowerStatusLabel", "QLabel"},
            {"ConnectedStatusLabel", "QLabel"},
            {"m_connect_button_p", "QToolButton"},
        };
        // The row is named after the object, so a failure tells at once which name or class is
        // wrong.
        for (const auto& w : widgets)
            QTest::newRow(qPrintable(w.first)) << w.first << w.second;
    }

    void objectNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        m_h.reset(new Harness(false));
        // The search goes through all levels below the window and gives null for an unknown name,
        // hence the check before the object is used.
        QObject* object = m_h->window->findChild<QObject*>(name);
        QVERIFY2(object, qPrintable(name));
        // inherits() goes by the meta-object's class name, with its namespace, and accepts derived
        // classes as well: a subclass of QLabel would pass for "QLabel".
        QVERIFY(object->inherits(qPrintable(className)));
        QCOMPARE(m_h->window->objectName(), QStringLiteral("MainWindow"));
    }

    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("statusTip");
        QTest::newRow("open") << "m_action_open_p" << "&Open" << "Ctrl+O" << "Open programming file"
                              << "Open programming file";
        QTest::newRow("connect") << "m_action_connect_p" << "&Connect" << "Alt+Q" << "Connect to device"
                                 << "Connect to device";
        QTest::newRow("program") << "m_action_program_p" << "&Program" << "Alt+G" << "Program device"
                                 << "Program device";
        QTest::newRow("power") << "m_action_power_p" << "Power" << "" << "Toggle Power"
                               << "Toggle power of the programming device";
        QTest::newRow("erase") << "m_action_erase_p" << "&Erase" << "Alt+E" << "Erase device" << "Erase device";
        QTest::newRow("read") << "m_action_read_p" << "&Read" << "Alt+R" << "Read device" << "Read device";
        QTest::newRow("verify") << "m_action_verify_p" << "&Verify" << "Alt+Y" << "Verify device"
                                << "Verify device";
        QTest::newRow("exit") << "m_action_exit_p" << "E&xit" << "Alt+F4" << "Exit" << "Exit the application";
        QTest::newRow("help") << "m_action_user_guide_p" << "&View Help" << "F1" << "View Help"
                              << "Show the help documentation";
        QTest::newRow("about") << "m_action_about_p" << "&About Vexmor Programmer" << "" << "About Vexmor Programmer"
                               << "Show the Vexmor Programmer About box";
        QTest::newRow("options") << "m_action_programmer_options_p" << "&Programmer Options" << "Alt+T"
                                 << "Programmer Options" << "Show the programmer options dialog";
        QTest::newRow("upgrade") << "m_action_upgrade_firmware_p" << "&Upgrade Firmware" << "Alt+U"
                                 << "Upgrade Firmware" << "Upgrade Firmware of the programming device";
        QTest::newRow("settings") << "m_action_settings" << "&Settings" << "" << "Settings"
                                  << "Show/hide the programmer settings";
    }

    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        QFETCH(QString, toolTip);
        QFETCH(QString, statusTip);
        m_h.reset(new Harness(false));
        QAction* a = m_h->action(name);
        QVERIFY(a);
        QCOMPARE(a->text(), text);
        // toString() gives the portable form of the shortcut, the same on every platform, and an
        // empty string for an action without one, as in the rows of Power, About and Settings.
        QCOMPARE(a->shortcut().toString(), shortcut);
        QCOMPARE(a->toolTip(), toolTip);
        QCOMPARE(a->statusTip(), statusTip);
    }

    void menus()
    {
        m_h.reset(new Harness(false));
        // The menu bar is a plain QWidget with actions to menuEntries(), so the same helper reads
        // the bar and the menus.
        QCOMPARE(menuEntries(m_h->child<QMenuBar>("menuBar")),
                 (QStringList{"menuFile", "menuView", "menuOptions", "menuHelp"}));
        // Without recent files one separator stands between Verify and Exit.
        QCOMPARE(menuEntries(m_h->child<QMenu>("menuFile")),
                 (QStringList{"m_action_open_p", "m_action_connect_p", "m_action_program_p", "m_action_erase_p",
                              "m_action_read_p", "m_action_verify_p", "-", "m_action_exit_p"}));
        QCOMPARE(menuEntries(m_h->child<QMenu>("menuView")), QStringList{"m_action_settings"});
        QCOMPARE(menuEntries(m_h->child<QMenu>("menuOptions")),
                 (QStringList{"m_action_programmer_options_p", "m_action_upgrade_firmware_p"}));
        QCOMPARE(menuEntries(m_h->child<QMenu>("menuHelp")),
                 (QStringList{"m_action_user_guide_p", "m_action_about_p"}));
        QCOMPARE(m_h->child<QMenu>("menuFile")->title(), QStringLiteral("&File"));
        QCOMPARE(m_h->child<QMenu>("menuView")->title(), QStringLiteral("&View"));
        QCOMPARE(m_h->child<QMenu>("menuOptions")->title(), QStringLiteral("&Options"));
        QCOMPARE(m_h->child<QMenu>("menuHelp")->title(), QStringLiteral("&Help"));
        // Abort is in no menu.
        for (QMenu* menu : m_h->window->findChildren<QMenu*>())
            QVERIFY(!menu->actions().contains(m_h->action("m_action_abort_p")));
    }

    void toolbar()
    {
        m_h.reset(new Harness(false));
        auto* bar = m_h->child<QToolBar>("mainToolBar");
        QCOMPARE(toolbarEntries(bar),
                 (QStringList{"m_action_open_p", "-", "m_probe_label_p", "m_probe_combo_p", "m_probe_gap_p",
                              "m_platform_label_p", "m_platform_combo_p", "m_platform_gap_p", "m_action_power_p",
                              "m_action_connect_p", "-", "m_action_erase_p", "m_action_program_p",
                              "m_action_read_p", "m_action_verify_p", "m_action_abort_p"}));
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(bar->windowTitle(), QStringLiteral("Toolbar"));
        QCOMPARE(m_h->window->toolBarArea(bar), Qt::TopToolBarArea);
        // Abort is part of the toolbar from the start but hidden, so the list above cannot tell
        // whether it shows; this check does.
        QVERIFY(!m_h->action("m_action_abort_p")->isVisible());
        QCOMPARE(m_h->child<QLabel>("m_probe_label_p")->text(), QStringLiteral("Probe/Kit: "));
        QCOMPARE(m_h->child<QLabel>("m_platform_label_p")->text(), QStringLiteral("Platform: "));
        QCOMPARE(m_h->probeCombo()->minimumWidth(), 200);
        QCOMPARE(m_h->probeCombo()->sizeAdjustPolicy(), QComboBox::AdjustToContents);
        // A tool button shows the icon text, whereas the menu shows the text of the action. The
        // two differ for Connect, and whoever changes one has to look at the other.
        QCOMPARE(m_h->action("m_action_connect_p")->iconText(), QStringLiteral("  Connect  "));
        // With the action as its default, the button takes over the action's text, icon, tool tip
        // and enabled state and triggers it when clicked.
        QCOMPARE(m_h->child<QToolButton>("m_connect_button_p")->defaultAction(), m_h->action("m_action_connect_p"));
    }

    void lookWithoutProbe()
    {
        m_h.reset(new Harness);
        QVERIFY(m_h->waitForLibrary());
        QCOMPARE(m_h->state(), State::NoProbesDetected);
        QCOMPARE(m_h->window->windowTitle(), QStringLiteral("Vexmor Programmer"));
        QVERIFY(m_h->window->acceptDrops());
        for (const char* name : {"m_action_open_p", "m_action_connect_p", "m_action_program_p", "m_action_erase_p",
                                 "m_action_read_p", "m_action_verify_p", "m_action_abort_p", "m_action_power_p",
                                 "m_action_upgrade_firmware_p"})
            QVERIFY2(!m_h->enabled(name), name);
        // These five need no probe and have to stay usable in the state in which everything that
        // works on a device is disabled.
        for (const char* name : {"m_action_exit_p", "m_action_about_p", "m_action_user_guide_p",
                                 "m_action_settings", "m_action_programmer_options_p"})
            QVERIFY2(m_h->enabled(name), name);
        QVERIFY(!m_h->probeCombo()->isEnabled());
        QVERIFY(!m_h->platformCombo()->isEnabled());
        QCOMPARE(m_h->platformCombo()->count(), 0);
        QCOMPARE(m_h->statusText(), QStringLiteral("Please attach USB probe device to proceed"));
        QCOMPARE(m_h->connectedText(), QStringLiteral("Not Connected"));
        QCOMPARE(m_h->powerText(), QStringLiteral("--------------"));
        QVERIFY(m_h->window->programSettingsView()->isEnabled());
        QVERIFY(m_h->window->probeSettingsView()->isEnabled());
        auto* dock = m_h->child<QDockWidget>("settingsDockWidget");
        QCOMPARE(m_h->window->dockWidgetArea(dock), Qt::TopDockWidgetArea);
        QCOMPARE(dock->windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(m_h->child<QDockWidget>("logDockWidget")->features(), QDockWidget::NoDockWidgetFeatures);
        // value(0) gives an empty string if nothing was called, so the comparison fails instead of
        // reading past the end of the list.
        QCOMPARE(m_h->backend->calls.value(0), QStringLiteral("initialize"));
    }

    void progressDisplay()
    {
        m_h.reset(new Harness(false));
        auto* bar = m_h->child<QProgressBar>("m_progress_bar_p");
        QWidget* label = m_h->child<QWidget>("VxStatusLabel");
        // isHidden() tells whether the widget itself was hidden, regardless of its parents, so the
        // checks here do not depend on the window being on the screen.
        QVERIFY(bar->isHidden());
        // A range from 0 to 0 makes QProgressBar show a busy indicator without a percentage. The
        // bar takes the place of the status label until stopProgress.
        emit m_h->backend->startProgress("Program", 0, 0);
        QVERIFY(!bar->isHidden());
        QVERIFY(label->isHidden());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0); // busy
        emit m_h->backend->startProgress("Program", 0, 100);
        emit m_h->backend->progress(50, "P");
        // The text joins the label sent with the progress to the percentage: value 50 in the range
        // 0 to 100 with label "P" reads "P: 50%".
        QCOMPARE(bar->text(), QStringLiteral("P: 50%"));
        QCOMPARE(bar->value(), 50);
        emit m_h->backend->stopProgress("Program");
        QVERIFY(bar->isHidden());
        QVERIFY(!label->isHidden());
        // The bridge's busy indicator of an upgrade uses the same bar.
        emit m_h->bridge->startProgress("Upgrading Firmware", 0, 0);
        QVERIFY(!bar->isHidden());
        emit m_h->bridge->stopProgress("Upgrading Firmware");
        QVERIFY(bar->isHidden());
    }

    void about_data()
    {
        QTest::addColumn<int>("failingFront"); // 0 none, 1 back end, 2 bridge
        QTest::newRow("both answer") << 0;
        QTest::newRow("the back end fails meanwhile") << 1;
        QTest::newRow("the bridge fails meanwhile") << 2;
    }

    void about()
    {
        QFETCH(int, failingFront);
        m_h.reset(new Harness);
        QVERIFY(m_h->waitForLibrary());
        QString text;
        QString title;
        // The title is read before the button is pressed, because pressing OK ends the box.
        ModalAnswer<QMessageBox> answer([&](QMessageBox* box) {
            title = box->windowTitle();
            pressButton(&text, QMessageBox::Ok)(box);
        });
        m_h->action("m_action_about_p")->trigger();
        m_h->action("m_action_about_p")->trigger(); // one box for a request still waiting
        QCOMPARE(m_h->backend->callsOf("getVersion").size(), 1);
        // A failure reported by either side while the request waits must neither open the box nor
        // drop the request: the version sent further down still has to bring it up, with the same
        // text in all three rows.
        if (failingFront == 1)
            emit m_h->backend->status(OperationStatus::Failed, "Error: lost", ErrorCode::OperationFailed);
        if (failingFront == 2)
            emit m_h->bridge->status(OperationStatus::Failed, "Error: lost", ErrorCode::BridgeOperationFailed);
        // Lets the events already posted run, so that a box opened too early would have been met
        // by the answer and would show in the next check.
        QTest::qWait(0);
        QVERIFY(!answer.answered()); // nothing before the back end's version
        emit m_h->backend->version("openocd version: 0.12.0.1");
        QTRY_VERIFY2_WITH_TIMEOUT(answer.answered(), qPrintable(answer.failure()), Deadline);
        QCOMPARE(title, QStringLiteral("About Vexmor Programmer"));
        QVERIFY(text.contains("<h2>Vexmor Programmer 4.2.0 build 999</h2>"));
        QVERIFY(text.contains("<p>openocd version: 0.12.0.1</p>"));
        QVERIFY(text.contains("<p>vxbridge version: 3.1.0.42</p>"));
        QVERIFY(text.contains("<p>Tarrik3 FW version: 2.7.918</p>"));
        QVERIFY(text.contains("2022"));
        // No hook is left: a later version answer shows nothing.
        ModalAnswer<QMessageBox> none(pressButton(nullptr, QMessageBox::Ok));
        emit m_h->backend->version("again");
        QVERIFY(m_h->settle());
        QVERIFY(!none.answered());
    }

    void helpWithoutGuide()
    {
        m_h.reset(new Harness(false));
        // The test is about the missing file, so it first makes sure that the installation holds
        // no guide; otherwise the trigger would not meet the failure it checks.
        QVERIFY(!QFileInfo::exists(appFile("docs/Vexmor Programmer User Guide.pdf")));
        m_h->action("m_action_user_guide_p")->trigger();
        QCOMPARE(m_h->statusText(), QStringLiteral("Could not show help file"));
    }

    void optionsDialogIsMadeOnce()
    {
        m_h.reset(new Harness(false));
        m_h->action("m_action_programmer_options_p")->trigger();
        m_h->action("m_action_programmer_options_p")->trigger();
        // The dialog is looked up among the window's children after two triggers, so a second
        // instance made by the second one would be counted.
        const auto dialogs = m_h->window->findChildren<Vexmor::VxpGui::ProgrammerOptionsDialog*>();
        QCOMPARE(dialogs.size(), 1);
        // Shown, and the trigger returned: the dialog does not hold the
        // window's handler in a loop of its own.
        QVERIFY(dialogs.first()->isVisible());
    }

    void settingsDockAndAction()
    {
        m_h.reset(new Harness);
        auto* dock = m_h->child<QDockWidget>("settingsDockWidget");
        QAction* settings = m_h->action("m_action_settings");
        QVERIFY(dock->isVisible());
        QVERIFY(settings->isChecked());
        // Action and dock have to follow each other in both directions: closing the dock clears
        // the check mark, and triggering the action brings the dock back and sets the mark again.
        dock->close(); // its close button
        QVERIFY(!settings->isChecked());
        settings->trigger();
        QVERIFY(dock->isVisible());
        QVERIFY(settings->isChecked());
    }

    void contextMenuOffersSettings()
    {
        m_h.reset(new Harness);
        QStringList entries;
        // The timer is set up before the event is sent, because the menu may hold sendEvent() in a
        // loop of its own; the timer then fires inside that loop, notes the entries and closes the
        // menu so that the call returns. If no menu opens, the list stays empty and the comparison
        // fails.
        QTimer::singleShot(0, [&entries] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                entries = menuEntries(menu);
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), m_h->window->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(m_h->window.get(), &event);
        QCOMPARE(entries, QStringList{"m_action_settings"});
        // The menu must not outlive its use, or every right click would leave one more child in
        // the window.
        QVERIFY(m_h->window->findChildren<QMenu*>("m_context_menu_p").isEmpty());
    }

    void firstStartDefaults()
    {
        m_h.reset(new Harness(false));
        const QRect available = m_h->window->screen()->availableGeometry();
        // Half the available area, as far as the window's layout allows:
        // the settings dock fits itself around both trees and may need more
        // height than half of a small screen.
        QCOMPARE(m_h->window->width(), firstStartWidth(*m_h->window, available));
        QVERIFY(m_h->window->height() >= available.height() / 2);
        // The window is centred with the size it really got. On an area 1600 wide, a window of 800
        // would start at 400.
        QCOMPARE(m_h->window->x(), (available.width() - m_h->window->width()) / 2);
        QCOMPARE(m_h->window->y(), (available.height() - m_h->window->height()) / 2);
        QVERIFY(m_h->action("m_action_settings")->isChecked());
        QVERIFY(!m_h->action("m_recent_file_action_1")->isVisible());
    }

    void firstStartOnAWideScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::newRow("1600 x 900") << QRect(0, 0, 1600, 900);
        // The area starts at x = 1600, so a size worked out from its right edge instead of its
        // width would show up: half of the width is 960, and the upper limit is 1920.
        QTest::newRow("1920 x 1080 beside another") << QRect(1600, 0, 1920, 1080);
    }

    // Half such a screen when the toolbar fits in it, and no wider than the screen.
    void firstStartOnAWideScreen()
    {
        QFETCH(QRect, available);
        m_h.reset(new Harness(false));
        const QSize size = m_h->window->firstStartSize(available);
        // The width has a range and not one value, because a toolbar that needs more than half the
        // screen widens the window: 800 to 1600 for the first row. The height is exactly half, 450
        // there and 540 in the second row.
        QVERIFY2(size.width() >= available.width() / 2, qPrintable(QString::number(size.width())));
        QVERIFY2(size.width() <= available.width(), qPrintable(QString::number(size.width())));
        QCOMPARE(size.height(), available.height() / 2);
    }

    void firstStartOnANarrowScreen()
    {
        m_h.reset(new Harness(false));
        const QRect available(0, 0, 640, 480);
        // Half of 640 would be 320, but the expected width is the full 640: the toolbar's need
        // goes beyond half, and the screen is the limit. The height stays at half of 480, which is
        // 240.
        QCOMPARE(m_h->window->firstStartSize(available), QSize(640, 240));
    }

    void firstStartShowsEveryActionInEveryState_data()
    {
        QTest::addColumn<State>("state");
        QTest::newRow("NoProbesDetected") << State::NoProbesDetected;
        QTest::newRow("NotConnected") << State::NotConnected;
        QTest::newRow("Connected") << State::Connected;
        QTest::newRow("OperationInProgress") << State::OperationInProgress;
        QTest::newRow("UpgradeInProgress") << State::UpgradeInProgress;
    }

    // At the size of a first start on a 1600 px screen nothing of the toolbar
    // hides behind its extension button, with the longest kit name in the
    // probe selector and Disconnect in place of Connect.
    void firstStartShowsEveryActionInEveryState()
    {
        QFETCH(State, state);
        m_h.reset(new Harness);
        QVERIFY(m_h->active);
        // The size is computed for a screen of 1600 by 900 and set by hand, so the result does not
        // hang on the screen on which the test runs.
        const QSize size = m_h->window->firstStartSize(QRect(0, 0, 1600, 900));
        m_h->window->resize(size);
        QVERIFY2(reach(state), "the state of the row");
        QCOMPARE(m_h->state(), state);
        // Has to come after reach(), which changes the texts in the selector and on the Connect
        // button and with them the space that the toolbar needs.
        layOut(*m_h->window);
        // If the layout had forced the window wider than the first-start size, the actions might
        // fit only for that reason, so the width is checked before the toolbar is.
        QCOMPARE(m_h->window->width(), size.width());
        if (state != State::NoProbesDetected)
            QCOMPARE(m_h->probeCombo()->currentText(), LongKitRow);
        const QStringList hidden = outOfSight(m_h->window->getToolbar());
        QVERIFY2(hidden.isEmpty(), qPrintable(QStringLiteral("width %1, out of sight: %2")
                                                  .arg(size.width())
                                                  .arg(hidden.join(QStringLiteral(", ")))));
    }

    void settingsAreWrittenAtCloseAndRestored()
    {
        const QString dir = QDir::tempPath() + "/work";
        QDir().mkpath(dir);
        QStringList files;
        // The files have to exist, since entries whose file is gone are dropped from the list.
        // Seven are made to have more than the five that the menu shows.
        for (int i = 0; i < 7; ++i) {
            files << dir + QStringLiteral("/image%1.hex").arg(i);
            QVERIFY(writeFile(files.last(), ":00000001FF\n"));
        }
        {
            // The block ends the life of this QSettings object, which writes the values out before
            // the window is made and reads them.
            QSettings settings;
            settings.setValue("MainWindow/recent_files", files);
            settings.setValue("MainWindow/working_dir", dir);
        }
        m_h.reset(new Harness);
        QVERIFY(m_h->waitForLibrary());
        // Size and position are changed before the close, because the close is what stores the
        // geometry that the second window is compared with.
        m_h->window->resize(640, 520);
        m_h->window->move(30, 40);
        m_h->window->close();
        QSettings settings;
        QVERIFY(settings.contains("MainWindow/geometry"));
        QVERIFY(settings.contains("MainWindow/window_state"));
        QCOMPARE(settings.value("MainWindow/settings_view_checked").toBool(), true);
        QCOMPARE(settings.value("MainWindow/recent_files").toStringList(), files); // all seven stay
        QCOMPARE(settings.value("MainWindow/working_dir").toString(), dir);
        QCOMPARE(settings.value("ProbeSettings/current_probe").toString(), QStringLiteral("None"));
        QVERIFY(settingsFile().endsWith("/Vexmor/Vexmor Programmer 4.2.conf"));

        // The new Harness is built before reset() deletes the old one, so the second window starts
        // from what close() has stored and not from anything written when the first is destroyed.
        m_h.reset(new Harness(false));
        QCOMPARE(m_h->window->size(), QSize(640, 520));
        QCOMPARE(m_h->window->pos(), QPoint(30, 40));
        // The entries count from 1 and the files from 0: m_recent_file_action_1 has the text "&1 "
        // followed by the path of image0.hex, and the fifth entry stands for image4.hex.
        for (int i = 0; i < 5; ++i) {
            QAction* entry = m_h->action(QStringLiteral("m_recent_file_action_%1").arg(i + 1));
            QVERIFY(entry->isVisible());
            QCOMPARE(entry->text(), QStringLiteral("&%1 %2").arg(i + 1).arg(files.at(i)));
            QCOMPARE(entry->data().toString(), files.at(i));
        }
    }

    void recentFileThatIsGoneIsDropped()
    {
        const QString kept = QDir::tempPath() + "/kept.hex";
        QVERIFY(writeFile(kept, ":00000001FF\n"));
        // The missing file comes first, so the test also shows that the remaining one moves up to
        // the first entry and leaves no gap.
        QSettings().setValue("MainWindow/recent_files", QStringList{QDir::tempPath() + "/gone.hex", kept});
        m_h.reset(new Harness(false));
        QCOMPARE(m_h->action("m_recent_file_action_1")->data().toString(), kept);
        QVERIFY(!m_h->action("m_recent_file_action_2")->isVisible());
        // One separator stands on each side of the visible recent file, so menuEntries() does not
        // merge them as it does without recent files.
        QCOMPARE(menuEntries(m_h->child<QMenu>("menuFile")).count("-"), 2);
    }

    void garbageInTheGroup_data()
    {
        // Each row is raw text for the settings file, one key per line, and goes below the group's
        // header. Keys that a row leaves out are simply absent, so the window has to cope with
        // missing and unreadable values together.
        QTest::addColumn<QByteArray>("group");
        QTest::newRow("every key of the wrong kind")
            << QByteArray("geometry=garbage\nwindow_state=17\nsettings_view_checked=@Variant(garbage)\n"
                          "recent_files=17\nworking_dir=/no/such/folder\n");
        QTest::newRow("broken byte arrays") << QByteArray("geometry=@ByteArray(\\x1\\x2\\x3)\n"
                                                          "window_state=@ByteArray(\\xff\\xff)\n");
        QTest::newRow("not a file list") << QByteArray("recent_files=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x3)\n");
    }

    void garbageInTheGroup()
    {
        QFETCH(QByteArray, group);
        // The text is written to the file directly, because setValue() would only produce
        // well-formed entries, and before the Harness is made, because the window reads the group
        // while it is built.
        QVERIFY(writeFile(settingsFile(), "[MainWindow]\n" + group));
        m_h.reset(new Harness(false));
        const QRect available = m_h->window->screen()->availableGeometry();
        // An unusable geometry has to lead to the same width as no geometry at all.
        QCOMPARE(m_h->window->width(), firstStartWidth(*m_h->window, available));
        QVERIFY(!m_h->action("m_recent_file_action_1")->isVisible());
        // isVisibleTo() asks whether the dock would show if the window did, so the answer does not
        // depend on the window being on the screen.
        QVERIFY(m_h->child<QDockWidget>("settingsDockWidget")->isVisibleTo(m_h->window.get()));
        QCOMPARE(m_h->state(), State::NoProbesDetected);
        m_h->window->close();
        // The garbage is replaced by what the window holds.
        QSettings settings;
        // For the first row this means that the folder that does not exist was replaced; for the
        // other two, that the missing key was written. An empty value would fail, as it names no
        // folder.
        QVERIFY(QFileInfo(settings.value("MainWindow/working_dir").toString()).isDir());
    }

private:
    // Drives the window into the state with the kit probe selected.
    bool reach(State state)
    {
        // Works in stages, each returning when the wanted state is reached: no probe, then the kit
        // probe selected, then either the upgrade or the connection and an operation on it. It
        // gives false as soon as a step fails.
        if (state == State::NoProbesDetected)
            return m_h->waitForLibrary() && m_h->state() == state;
        if (!m_h->plugAndWait(KitSerial, KitProbe) || !m_h->select(LongKitRow))
            return false;
        if (state == State::NotConnected)
            return m_h->state() == state;
        // Branches off before the connection is made, since the upgrade starts from NotConnected
        // with only the bridge's signal.
        if (state == State::UpgradeInProgress) {
            emit m_h->bridge->status(OperationStatus::UpgradeStarted, "Upgrading Firmware", ErrorCode::NoError);
            return m_h->state() == state;
        }
        const QString file = QDir::tempPath() + "/image.hex";
        if (!writeFile(file, ":00000001FF\n"))
            return false;
        // The file is chosen before connecting, so Connected and OperationInProgress are both
        // looked at with a programming file in place.
        m_h->window->programSettingsView()->setFile(file);
        if (!m_h->connectTarget())
            return false;
        // The state itself is not compared here; the calling test does that after reach() returns.
        if (state == State::Connected)
            return true;
        m_h->action("m_action_erase_p")->trigger();
        // The test reports the start itself in the back end's place, and only after that is
        // OperationInProgress expected.
        emit m_h->backend->status(OperationStatus::Started, "Erase device started", ErrorCode::NoError);
        return m_h->state() == state;
    }

    std::unique_ptr<Harness> m_h;
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the output of moc
// is included at the end, where the class is already known.
QTEST_MAIN(TstWindowForm)
#include "tst_windowform.moc"
