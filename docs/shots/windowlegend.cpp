#include "docs/shots/windowlegend.h"

#include "docs/shots/callouts.h"
#include "docs/shots/drawnareas.h"

#include "gui/mainwindow.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyleFactory>
#include <QToolBar>

#include <algorithm>

namespace GuideShots {

namespace {

using Vexmor::VxpGui::MainWindow;

QRect inWindow(const MainWindow& window, const QWidget* part)
{
    return QRect(part->mapTo(&window, QPoint(0, 0)), part->size());
}

QRect united(const QList<QRect>& boxes)
{
    QRect out;
    for (const QRect& box : boxes)
        out |= box;
    return out;
}

// Numbers the parts one after another and says which one stood in the way.
class Legend
{
public:
    Legend(const MainWindow& window, const QImage& picture, Callouts& callouts)
        : m_window(window)
        , m_picture(picture)
        , m_callouts(callouts)
    {
        // Nothing the window draws is covered: the menu bar, the toolbar,
        // the panels and the status bar, each against its own background.
        QList<const QWidget*> regions{window.menuBar(), window.statusBar()};
        for (const QToolBar* toolbar : window.findChildren<QToolBar*>())
            regions << toolbar;
        for (const QDockWidget* dock : window.findChildren<QDockWidget*>())
            regions << dock;
        for (const QWidget* region : regions) {
            if (region->isVisible())
                callouts.keepClear(drawnAreas(picture, inWindow(window, region)));
        }
    }

    const QString& failure() const { return m_failure; }

    // The next part, its marker beside all of it.
    bool beside(const QWidget* part) { return shown(part) && place(inWindow(m_window, part)); }

    // The next part, its marker beside what it draws inside `area` (the
    // part's coordinates; all of it when empty).
    bool besideDrawing(const QWidget* part, const QRect& area = QRect())
    {
        if (!shown(part))
            return false;
        const QRect region = area.isEmpty() ? inWindow(m_window, part)
                                            : area.translated(part->mapTo(&m_window, QPoint(0, 0)));
        return place(united(drawnAreas(m_picture, region)));
    }

    // The next part, a toolbar button: its marker beside its icon, which is
    // all the button draws above its text.
    bool besideIcon(QAction* action)
    {
        const QWidget* button = m_window.getToolbar()->widgetForAction(action);
        if (!shown(button))
            return false;
        QList<QRect> drawn = drawnAreas(m_picture, inWindow(m_window, button));
        const auto text = std::max_element(drawn.begin(), drawn.end(),
                                           [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
        if (drawn.size() > 1)
            drawn.erase(text);
        return place(united(drawn));
    }

    // The next part, at the picture's lower edge: its marker in the strip below.
    bool below(const QWidget* part)
    {
        if (!shown(part))
            return false;
        m_callouts.addBelow(m_number, inWindow(m_window, part));
        return true;
    }

private:
    bool place(const QRect& target)
    {
        if (target.isEmpty() || !m_callouts.addBeside(m_number, target))
            return failed(QStringLiteral("there is no room beside part %1 of the legend for its marker").arg(m_number));
        return true;
    }

    bool shown(const QWidget* part)
    {
        ++m_number;
        if (part && part->isVisible())
            return true;
        return failed(QStringLiteral("part %1 of the legend is not in view").arg(m_number));
    }

    bool failed(const QString& why)
    {
        m_failure = why;
        return false;
    }

    const MainWindow& m_window;
    const QImage& m_picture;
    Callouts& m_callouts;
    int m_number = 0;
    QString m_failure;
};

template <typename T>
const T* part(const MainWindow& window, const char* name)
{
    return window.findChild<T*>(QLatin1String(name));
}

} // namespace

void usePictureLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);
}

QString numberParts(const MainWindow& window, const QImage& picture, Callouts& callouts)
{
    Legend legend(window, picture, callouts);
    const QComboBox* probe = part<QComboBox>(window, "m_probe_combo_p");
    const QComboBox* platform = part<QComboBox>(window, "m_platform_combo_p");
    const QDockWidget* log = part<QDockWidget>(window, "logDockWidget");
    bool ok = legend.besideDrawing(window.menuBar()) && legend.besideIcon(window.actionOpen()) &&
              legend.beside(probe) && legend.beside(platform);
    for (QAction* action : {window.actionTogglePower(), window.actionConnect(), window.actionErase(),
                            window.actionProgram(), window.actionRead(), window.actionVerify()})
        ok = ok && legend.besideIcon(action);
    // The settings views by their headers' titles, the log by its title bar's.
    const QRect log_title = log && log->widget() ? QRect(0, 0, log->width(), log->widget()->y()) : QRect();
    ok = ok && legend.besideDrawing(window.programSettingsView()->header()) &&
         legend.besideDrawing(window.probeSettingsView()->header()) && legend.besideDrawing(log, log_title);
    for (const char* label : {"VxStatusLabel", "VxPowerStatusLabel", "ConnectedStatusLabel"})
        ok = ok && legend.below(part<QLabel>(window, label));
    return ok ? QString() : legend.failure();
}

} // namespace GuideShots
