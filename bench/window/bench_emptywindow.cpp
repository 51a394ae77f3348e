// The peer of the start-up benchmark: the least a Qt Widgets program does to
// show a main window. It shows an empty QMainWindow, and once its event loop
// runs with the window shown it says so on standard error and ends.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(640, 512);
    window.show();
    QTimer::singleShot(0, &window, [] {
        std::fprintf(stderr, "window shown\n");
        std::fflush(stderr);
        QCoreApplication::quit();
    });
    return app.exec();
}
