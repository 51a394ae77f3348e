#pragma once

#include <QAction>
#include <QDockWidget>
#include <QGridLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

namespace Vexmor {
namespace VxpGui {

class VxLogTextEdit;
class ProgramSettingsView;
class ProbeSettingsView;

// The main window's form: actions, menus, toolbar, the log area and the
// settings dock, built in code the way a designer form would be. Every
// object carries the object name of its member, so that tests and scripts
// can find it. The window completes it at run time (status bar widgets,
// recent files, toolbar selectors).
class Ui_MainWindow
{
public:
    QAction* m_action_open_p = nullptr;
    QAction* m_action_connect_p = nullptr;
    QAction* m_action_program_p = nullptr;
    QAction* m_action_abort_p = nullptr;
    QAction* m_action_power_p = nullptr;
    QAction* m_action_erase_p = nullptr;
    QAction* m_action_read_p = nullptr;
    QAction* m_action_verify_p = nullptr;
    QAction* m_action_exit_p = nullptr;
    QAction* m_action_user_guide_p = nullptr;
    QAction* m_action_about_p = nullptr;
    QAction* m_action_programmer_options_p = nullptr;
    QAction* m_action_upgrade_firmware_p = nullptr;
    QAction* m_action_settings = nullptr;
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QDockWidget* logDockWidget = nullptr;
    QWidget* logDockWidgetContents = nullptr;
    QVBoxLayout* m_log_vertical_layout = nullptr;
    VxLogTextEdit* m_log_textedit_p = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuOptions = nullptr;
    QMenu* menuHelp = nullptr;
    QToolBar* mainToolBar = nullptr;
    QStatusBar* statusBar = nullptr;
    QDockWidget* settingsDockWidget = nullptr;
    QWidget* settingsDockWidgetContents = nullptr;
    QVBoxLayout* m_settings_vertical_layout = nullptr;
    ProgramSettingsView* m_program_settings_treeview_p = nullptr;
    ProbeSettingsView* m_probe_settings_tree_view_p = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

} // namespace VxpGui
} // namespace Vexmor
