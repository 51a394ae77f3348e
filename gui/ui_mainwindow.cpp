/*
 * Builds the main window's actions and widgets in setupUi() and gives them their texts in
 * retranslateUi(). The actions come first, because the menus and the toolbar are later filled with
 * the same objects. Next come the log area, the bars and the settings dock, then the texts, and
 * finally the connection of slots by object name. The objects belong to their Qt parents, and the
 * members are plain pointers that do not delete them. The text step creates nothing, so it can be
 * repeated on a form that is already built.
 */
#include "gui/ui_mainwindow.h"

#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"
#include "gui/vxlogtextedit.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QSizePolicy>

namespace Vexmor {
namespace VxpGui {

namespace {

// The window becomes the action's parent and deletes it. The name set here is the one
// QMetaObject::connectSlotsByName() looks for at the end of setupUi(), so renaming an action also
// changes which slot it finds.
QAction* makeAction(QMainWindow* window, const char* name, const QIcon& icon = QIcon())
{
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    if (!icon.isNull())
        action->setIcon(icon);
    return action;
}

// Used for both the log widget and its document. On a system without this family Qt substitutes
// another font.
QFont logFont()
{
    QFont font;
    font.setFamily(QStringLiteral("Consolas"));
    font.setPointSize(9);
    return font;
}

// Common setup of the two settings trees. They differ in the vertical policy: Fixed holds a tree
// at its size hint, while Preferred lets it shrink or take the remaining height of the dock.
void setupTree(QTreeWidget* tree, QSizePolicy::Policy vertical)
{
    QSizePolicy policy(QSizePolicy::Expanding, vertical);
    tree->setSizePolicy(policy);
    // Right clicks emit customContextMenuRequested() and open no menu by themselves.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setAnimated(false);
    tree->setColumnCount(2);
    // Once a section dragged by the user reaches its minimum size, the resize carries on into the
    // next section. With the minimum of 0 below, a column can be narrowed until it disappears.
    tree->header()->setCascadingSectionResizes(true);
    tree->header()->setMinimumSectionSize(0);
}

} // namespace

void Ui_MainWindow::setupUi(QMainWindow* window)
{
    // A name already given to the window is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(800, 600);
    window->setAcceptDrops(true);
    // Set before the actions are made, since the About action copies this icon from the window.
    window->setWindowIcon(QIcon(QStringLiteral(":/icons3/Vexmor-Programmer.png")));

    // The desktop theme's icon is preferred, and the compiled resource serves where the theme has
    // none.
    m_action_open_p = makeAction(window, "m_action_open_p",
                                 QIcon::fromTheme(QStringLiteral("document-open"),
                                                  QIcon(QStringLiteral(":/icons3/Open-mireth.png"))));
    m_action_connect_p = makeAction(window, "m_action_connect_p",
                                    QIcon(QStringLiteral(":/icons3/Connect-to-programming-device.png")));
    // Connect, program, abort, power, erase, read and verify start disabled, and nothing in this
    // form enables them.
    m_action_connect_p->setEnabled(false);
    m_action_connect_p->setCheckable(false);
    m_action_program_p = makeAction(window, "m_action_program_p",
                                    QIcon(QStringLiteral(":/icons3/Program-flash-memory-of-the-target-device.png")));
    m_action_program_p->setEnabled(false);
    m_action_abort_p = makeAction(window, "m_action_abort_p",
                                  QIcon(QStringLiteral(":/icons3/Abort-programming-operation.png")));
    m_action_abort_p->setEnabled(false);
    // Abort is hidden as well as disabled. It has no menu entry, so its toolbar button is where it
    // appears once made visible.
    m_action_abort_p->setVisible(false);
    m_action_power_p = makeAction(window, "m_action_power_p",
                                  QIcon(QStringLiteral(":/icons3/Toggle-power-of-the-device.png")));
    m_action_power_p->setEnabled(false);
    m_action_erase_p = makeAction(window, "m_action_erase_p",
                                  QIcon(QStringLiteral(":/icons3/Erase-flash-memory-of-the-target-device.png")));
    m_action_erase_p->setEnabled(false);
    m_action_read_p = makeAction(window, "m_action_read_p",
                                 QIcon(QStringLiteral(":/icons3/Read-flash-memory-into-a-file-on-the-disk.png")));
    m_action_read_p->setEnabled(false);
    m_action_verify_p = makeAction(
        window, "m_action_verify_p",
        QIcon(QStringLiteral(":/icons3/Verify-programmed-flash-memory-against-the-given-file.png")));
    m_action_verify_p->setEnabled(false);
    // Exit and the user guide have no fallback icon. If the theme lacks theirs, makeAction() sets
    // none and the text stands alone.
    m_action_exit_p = makeAction(window, "m_action_exit_p", QIcon::fromTheme(QStringLiteral("application-exit")));
    m_action_user_guide_p = makeAction(window, "m_action_user_guide_p",
                                       QIcon::fromTheme(QStringLiteral("help-contents")));
    m_action_about_p = makeAction(window, "m_action_about_p", window->windowIcon());
    m_action_programmer_options_p = makeAction(window, "m_action_programmer_options_p");
    m_action_upgrade_firmware_p = makeAction(window, "m_action_upgrade_firmware_p");
    m_action_settings = makeAction(window, "m_action_settings");
    // Made checkable first, because a check state shows only on a checkable action. It starts
    // checked to agree with the settings dock, which is added below without being hidden.
    m_action_settings->setCheckable(true);
    m_action_settings->setChecked(true);

    // The log area fills the central widget: a dock that cannot be closed,
    // moved or floated, so that it reads like the settings dock above it.
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 2);
    // This dock is placed in the grid layout like an ordinary widget and not through
    // addDockWidget(), so it takes no part in the window's dock areas.
    logDockWidget = new QDockWidget(centralWidget);
    logDockWidget->setObjectName(QStringLiteral("logDockWidget"));
    logDockWidget->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
    logDockWidget->setMinimumSize(79, 84);
    logDockWidget->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // Created without a parent; setWidget() below hands it to the dock.
    logDockWidgetContents = new QWidget();
    logDockWidgetContents->setObjectName(QStringLiteral("logDockWidgetContents"));
    m_log_vertical_layout = new QVBoxLayout(logDockWidgetContents);
    m_log_vertical_layout->setObjectName(QStringLiteral("m_log_vertical_layout"));
    m_log_vertical_layout->setSpacing(0);
    m_log_vertical_layout->setContentsMargins(4, 0, 4, 2);
    m_log_textedit_p = new VxLogTextEdit(logDockWidgetContents);
    m_log_textedit_p->setObjectName(QStringLiteral("m_log_textedit_p"));
    QSizePolicy logPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    logPolicy.setVerticalStretch(2);
    m_log_textedit_p->setSizePolicy(logPolicy);
    m_log_textedit_p->setMinimumHeight(60);
    m_log_textedit_p->setFont(logFont());
    m_log_textedit_p->setReadOnly(true);
    // The document has a default font of its own, which applies to text without explicit
    // formatting, so it is set along with the widget's font.
    m_log_textedit_p->document()->setDefaultFont(logFont());
    m_log_vertical_layout->addWidget(m_log_textedit_p);
    // The layout has to be on the contents before this call, otherwise QDockWidget does not show
    // them. The settings dock below keeps the same order.
    logDockWidget->setWidget(logDockWidgetContents);
    gridLayout->addWidget(logDockWidget, 0, 0, 1, 1);
    window->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    // Having the menu bar as parent settles ownership only. The menu shows up in the bar when its
    // menuAction() is added further down.
    menuFile = new QMenu(menuBar);
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuView = new QMenu(menuBar);
    menuView->setObjectName(QStringLiteral("menuView"));
    menuOptions = new QMenu(menuBar);
    menuOptions->setObjectName(QStringLiteral("menuOptions"));
    menuHelp = new QMenu(menuBar);
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    window->setMenuBar(menuBar);

    mainToolBar = new QToolBar(window);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    // Buttons in this style show an action's icon text, which Qt derives from its text unless one
    // is set, as it is for Connect.
    mainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);

    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    window->setStatusBar(statusBar);

    settingsDockWidget = new QDockWidget(window);
    settingsDockWidget->setObjectName(QStringLiteral("settingsDockWidget"));
    settingsDockWidget->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
    settingsDockWidget->setMinimumSize(89, 287);
    // Without DockWidgetFloatable the dock can be closed and moved between areas but not torn off
    // into its own window.
    settingsDockWidget->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    // The bottom area is left out, so the dock cannot be dropped below the log.
    settingsDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::TopDockWidgetArea);
    settingsDockWidgetContents = new QWidget();
    settingsDockWidgetContents->setObjectName(QStringLiteral("settingsDockWidgetContents"));
    m_settings_vertical_layout = new QVBoxLayout(settingsDockWidgetContents);
    m_settings_vertical_layout->setObjectName(QStringLiteral("m_settings_vertical_layout"));
    m_settings_vertical_layout->setSpacing(0);
    m_settings_vertical_layout->setContentsMargins(4, 0, 4, 2);
    m_program_settings_treeview_p = new ProgramSettingsView(settingsDockWidgetContents);
    m_program_settings_treeview_p->setObjectName(QStringLiteral("m_program_settings_treeview_p"));
    // Fixed here and Preferred for the probe tree: extra height in the dock goes to the probe
    // settings.
    setupTree(m_program_settings_treeview_p, QSizePolicy::Fixed);
    // Editing starts on a double click, on a click on an item already selected, or with the
    // platform's edit key. This is set for the program tree alone.
    m_program_settings_treeview_p->setEditTriggers(QAbstractItemView::DoubleClicked |
                                                   QAbstractItemView::SelectedClicked |
                                                   QAbstractItemView::EditKeyPressed);
    // Tab moves the focus on to the next widget and does not step through the cells.
    m_program_settings_treeview_p->setTabKeyNavigation(false);
    m_settings_vertical_layout->addWidget(m_program_settings_treeview_p);
    m_probe_settings_tree_view_p = new ProbeSettingsView(settingsDockWidgetContents);
    m_probe_settings_tree_view_p->setObjectName(QStringLiteral("m_probe_settings_tree_view_p"));
    setupTree(m_probe_settings_tree_view_p, QSizePolicy::Preferred);
    m_settings_vertical_layout->addWidget(m_probe_settings_tree_view_p);
    settingsDockWidget->setWidget(settingsDockWidgetContents);
    window->addDockWidget(Qt::TopDockWidgetArea, settingsDockWidget);

    // The order of these calls is the order of the menus in the bar.
    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuView->menuAction());
    menuBar->addAction(menuOptions->menuAction());
    menuBar->addAction(menuHelp->menuAction());
    // Power and Abort are not added to a menu; they are reached from the toolbar.
    menuFile->addAction(m_action_open_p);
    menuFile->addAction(m_action_connect_p);
    menuFile->addAction(m_action_program_p);
    menuFile->addAction(m_action_erase_p);
    menuFile->addAction(m_action_read_p);
    menuFile->addAction(m_action_verify_p);
    menuFile->addSeparator();
    menuFile->addAction(m_action_exit_p);
    menuView->addAction(m_action_settings);
    menuOptions->addAction(m_action_programmer_options_p);
    menuOptions->addAction(m_action_upgrade_firmware_p);
    menuHelp->addAction(m_action_user_guide_p);
    menuHelp->addAction(m_action_about_p);

    // The toolbar shares its QAction objects with the File menu, so enabling, disabling or
    // renaming one changes both places at once.
    mainToolBar->addAction(m_action_open_p);
    mainToolBar->addSeparator();
    mainToolBar->addAction(m_action_power_p);
    mainToolBar->addAction(m_action_connect_p);
    mainToolBar->addSeparator();
    mainToolBar->addAction(m_action_erase_p);
    mainToolBar->addAction(m_action_program_p);
    mainToolBar->addAction(m_action_read_p);
    mainToolBar->addAction(m_action_verify_p);
    mainToolBar->addAction(m_action_abort_p);

    retranslateUi(window);
    // Runs last because it searches the window's existing children by object name: a slot
    // on_m_action_open_p_triggered() of the window is connected to that action's triggered().
    // Objects added to the window later are not connected by this call.
    QMetaObject::connectSlotsByName(window);
}

// Sets texts, shortcuts and titles on objects that must already exist, so it depends on setupUi()
// having created them. Repeating it replaces the texts and leaves the enabled and checked states
// alone.
void Ui_MainWindow::retranslateUi(QMainWindow* window)
{
    // The context string is part of the lookup key: translations have to be filed under
    // "MainWindow", or the source text is shown.
    const auto tr = [](const char* text) { return QApplication::translate("MainWindow", text); };
    window->setWindowTitle(tr("Vexmor Programmer"));
    m_action_open_p->setText(tr("&Open"));
    m_action_open_p->setToolTip(tr("Open programming file"));
    // Shortcuts pass through the translation too, so a language can choose other keys. The
    // translated string must still be one that QKeySequence can parse.
    m_action_open_p->setShortcut(QKeySequence(tr("Ctrl+O")));
    m_action_connect_p->setText(tr("&Connect"));
    // The spaces widen the toolbar button. They belong to the source text, so a translation is
    // found only with them included.
    m_action_connect_p->setIconText(tr("  Connect  "));
    m_action_connect_p->setToolTip(tr("Connect to device"));
    // The Alt shortcuts here use Q, G, E, R, Y, T and U. The menu titles claim Alt with F, V, O
    // and H, and a shortcut on one of those would compete with its menu.
    m_action_connect_p->setShortcut(QKeySequence(tr("Alt+Q")));
    m_action_program_p->setText(tr("&Program"));
    m_action_program_p->setToolTip(tr("Program device"));
    m_action_program_p->setShortcut(QKeySequence(tr("Alt+G")));
    m_action_abort_p->setText(tr("Abort"));
    m_action_power_p->setText(tr("Power"));
    m_action_power_p->setToolTip(tr("Toggle Power"));
    m_action_erase_p->setText(tr("&Erase"));
    m_action_erase_p->setToolTip(tr("Erase device"));
    m_action_erase_p->setShortcut(QKeySequence(tr("Alt+E")));
    m_action_read_p->setText(tr("&Read"));
    m_action_read_p->setToolTip(tr("Read device"));
    m_action_read_p->setShortcut(QKeySequence(tr("Alt+R")));
    m_action_verify_p->setText(tr("&Verify"));
    m_action_verify_p->setToolTip(tr("Verify device"));
    m_action_verify_p->setShortcut(QKeySequence(tr("Alt+Y")));
    m_action_exit_p->setText(tr("E&xit"));
    m_action_user_guide_p->setText(tr("&View Help"));
    m_action_user_guide_p->setToolTip(tr("View Help"));
    m_action_user_guide_p->setShortcut(QKeySequence(tr("F1")));
    // The display name is read at this moment, so it has to be set before the form is built; a
    // later change shows up only after another call.
    m_action_about_p->setText(tr("&About %1").arg(QGuiApplication::applicationDisplayName()));
    m_action_programmer_options_p->setText(tr("&Programmer Options"));
    m_action_programmer_options_p->setShortcut(QKeySequence(tr("Alt+T")));
    m_action_upgrade_firmware_p->setText(tr("&Upgrade Firmware"));
    m_action_upgrade_firmware_p->setShortcut(QKeySequence(tr("Alt+U")));
    m_action_settings->setText(tr("&Settings"));
    logDockWidget->setWindowTitle(tr("Log"));
    menuFile->setTitle(tr("&File"));
    menuView->setTitle(tr("&View"));
    menuOptions->setTitle(tr("&Options"));
    menuHelp->setTitle(tr("&Help"));
    mainToolBar->setWindowTitle(tr("Toolbar"));
    settingsDockWidget->setWindowTitle(tr("Settings"));
    // Two labels for the two columns made in setupTree(), the second one deliberately blank.
    m_program_settings_treeview_p->setHeaderLabels({tr("Program Settings"), QString()});
    m_probe_settings_tree_view_p->setHeaderLabels({tr("Probe Settings"), QString()});
}

} // namespace VxpGui
} // namespace Vexmor
