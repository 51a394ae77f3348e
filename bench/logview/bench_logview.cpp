// The log view fed typical OpenOCD output, beside a bare QPlainTextEdit that
// appends the same lines with appendPlainText. Both are shown (offscreen), get
// the lines in bursts as queued log signals bring them, and lay out and paint
// between bursts, so what is measured is what the user's window pays.
//
//   vxp_bench_logview ours|peer [lines]
//
// One view per process, so that the memory figures are the view's own.
// Prints "name value" lines for bench/run-logview.

#include "bench/residentsize.h"
#include "gui/vxlogtextedit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>

#include <cstdio>
#include <cstring>

namespace {

constexpr int Burst = 50;

// Progress runs of several operations with the log lines OpenOCD prints
// around and between them: about half progress lines, the rest Info, Debug,
// Warn and Error lines.
QStringList makeLines(int count)
{
    static const char* const Operations[] = {"Erasing", "Programming", "Verifying", "Reading"};
    QStringList lines;
    lines.reserve(count);
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    int run = 0;
    while (lines.size() < count) {
        const char* operation = Operations[run % 4];
        lines << QStringLiteral("Info : vxp: %1 bank %2 at 0x%3").arg(QLatin1String(operation)).arg(run % 3)
                     .arg(0x10000000u + run * 0x1000u, 8, 16, QLatin1Char('0'));
        for (int pct = 0; pct <= 100 && lines.size() < count; pct += 2) {
            lines << QStringLiteral("[%1%] [ %2 ]").arg(pct, 3).arg(QLatin1String(operation));
            switch (next() % 8) {
            case 0:
            case 1:
                lines << QStringLiteral("Debug: 1%1 target.c:2%2 target_write_buffer(): writing buffer of 4096 byte at "
                                        "0x%3")
                             .arg(next()).arg(next() % 1000).arg(0x10000000u + next() * 16u, 8, 16, QLatin1Char('0'));
                break;
            case 2:
                lines << QStringLiteral("Info : flash block %1 written, %2 bytes").arg(next() % 512).arg(4096);
                break;
            case 3:
                lines << QStringLiteral("Warn : Adapter speed reduced to %1 kHz").arg(1000 + next() % 1000);
                break;
            case 4:
                lines << QStringLiteral("Info : SWD DPIDR 0x6ba02477");
                break;
            default:
                break;
            }
        }
        if (run % 7 == 6)
            lines << QStringLiteral("Error: Failed to write memory at 0x%1").arg(next(), 8, 16, QLatin1Char('0'))
                  << QStringLiteral("vxp status: ERROR");
        else
            lines << QStringLiteral("vxp status: OK");
        ++run;
    }
    lines.erase(lines.begin() + count, lines.end());
    return lines;
}

template <typename View, typename Append>
int feed(View& view, const QStringList& lines, Append append, double& wall_ms, size_t& heap, double& rss)
{
    view.resize(800, 400);
    view.show();
    QApplication::processEvents();
    malloc_trim(0);
    const size_t heap0 = heapInUse();
    const double rss0 = residentBytes();

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines.size(); ++i) {
        append(lines.at(i));
        if (i % Burst == Burst - 1)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    wall_ms = clock.nsecsElapsed() / 1e6;

    heap = heapInUse() - heap0;
    rss = residentBytes() - rss0;
    return view.document()->blockCount();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool ours = argc > 1 && std::strcmp(argv[1], "ours") == 0;
    const bool peer = argc > 1 && std::strcmp(argv[1], "peer") == 0;
    if (!ours && !peer) {
        std::fprintf(stderr, "usage: vxp_bench_logview ours|peer [lines]\n");
        return 2;
    }
    const int count = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 100000;
    const QStringList lines = makeLines(count);
    qint64 bytes = 0;
    int progress = 0;
    for (const QString& line : lines) {
        bytes += line.toUtf8().size() + 1;
        progress += line.startsWith(QLatin1Char('[')) ? 1 : 0;
    }

    double wall_ms = 0;
    size_t heap = 0;
    double rss = 0;
    int blocks = 0;
    bool atEnd = false;
    if (ours) {
        Vexmor::VxpGui::VxLogTextEdit view;
        view.setReadOnly(true);
        blocks = feed(view, lines, [&view](const QString& l) { view.appendToLog(l); }, wall_ms, heap, rss);
        atEnd = view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum();
    } else {
        QPlainTextEdit view;
        view.setReadOnly(true);
        view.setFont(QFont(QStringLiteral("Consolas"), 9));
        blocks = feed(view, lines, [&view](const QString& l) { view.appendPlainText(l); }, wall_ms, heap, rss);
        atEnd = view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum();
    }

    std::printf("lines %d\n", count);
    std::printf("progress_lines %d\n", progress);
    std::printf("bytes %lld\n", static_cast<long long>(bytes));
    std::printf("blocks %d\n", blocks);
    std::printf("wall_ms %.1f\n", wall_ms);
    std::printf("heap_bytes %zu\n", heap);
    std::printf("rss_bytes %.0f\n", rss);
    std::printf("at_end %d\n", atEnd ? 1 : 0);
    return 0;
}
