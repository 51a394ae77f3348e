// The log view in the window when the window, or the settings dock beside
// the log, changes size: a view that shows the end of the log still shows the
// whole last line afterwards, also when the lines wrap anew and when lines
// arrive around the resize; a view the user scrolled up keeps its top line.

#include "windowfixture.h"

#include <QAbstractTextDocumentLayout>
#include <QDockWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using namespace WindowFixture;
using Vexmor::VxpGui::VxLogTextEdit;

namespace {

// What changes the log view's size: the window's size (by `dw` and `dh`),
// the settings dock hidden with the Settings action, or the separator between
// the settings dock and the log dragged down by `dh` pixels.
enum class Change { Window, ToggleSettings, DragSeparator };

struct Resize
{
    Change change;
    int dw;
    int dh;
};

// What happens to the log before and during the resize.
enum class Before {
    Nothing,
    // Lines are appended just before and just after the resize, in the same
    // pass of the event loop.
    LinesArrive,
    // The user scrolls up and back down to the end.
    ScrolledBack,
};

} // namespace

Q_DECLARE_METATYPE(Resize)
Q_DECLARE_METATYPE(Before)

namespace {

const QSize StartSize(760, 540);
// The lines the log holds at the start of each case.
constexpr int Filled = 1500;

// The changes of size that both a view at the end and a scrolled-up view go through.
QList<QPair<const char*, Resize>> resizes()
{
    return {
        {"window lower", {Change::Window, 0, -57}},
        {"window taller", {Change::Window, 0, 83}},
        {"window narrower, lines wrap anew", {Change::Window, -310, 0}},
        {"window wider, lines wrap anew", {Change::Window, 330, 0}},
        {"window smaller both ways", {Change::Window, -250, -90}},
        {"window larger both ways", {Change::Window, 240, 110}},
        {"settings dock hidden", {Change::ToggleSettings, 0, 0}},
        {"separator dragged down", {Change::DragSeparator, 0, 45}},
    };
}

// Lines of many lengths: at the start width some wrap, and a change of the
// width wraps many of them anew.
QString line(int i)
{
    const QString address = QStringLiteral(" 0x%1").arg(0x10000000u + i * 0x40u, 8, 16, QLatin1Char('0'));
    return QStringLiteral("Info : flash block %1 written%2").arg(i).arg(address.repeated(i % 13));
}

void appendLines(MainWindow& window, int first, int count)
{
    for (int i = first; i < first + count; ++i)
        emit window.logMessage(line(i));
}

// The lines the document is laid out in, over all blocks.
int lineCount(const VxLogTextEdit& view)
{
    int lines = 0;
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        lines += b.layout()->lineCount();
    return lines;
}

// The document is laid out to its end for the viewport's width, and the
// scroll bar's range is that of the whole document. Lays the rest out at
// once, as the view would in steps.
bool rangeSettled(const VxLogTextEdit& view)
{
    const int height = view.document()->documentLayout()->documentSize().toSize().height();
    return view.verticalScrollBar()->maximum() == qMax(0, height - view.viewport()->height());
}

// The last line is shown whole at the bottom, the view scrolled to its end.
bool lastLineShown(const VxLogTextEdit& view)
{
    const QScrollBar* bar = view.verticalScrollBar();
    const QRectF last = view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
    const QRectF shown = last.translated(0, -bar->value());
    return bar->value() == bar->maximum() && shown.top() >= 0 && shown.bottom() <= view.viewport()->height();
}

// The line shown at the top of the viewport, as the block and the range of
// its characters in the block.
struct TopLine
{
    QTextBlock block;
    int start = 0;
    int length = 0;

    // The position of its first character in the document.
    int position() const { return block.position() + start; }
    // The character at a position of the document stands in this line: a line
    // that wrapped anew may begin before or end after where it did.
    bool holds(int position) const
    {
        return position >= this->position() && position < this->position() + qMax(1, length);
    }
    QString text() const { return block.text().mid(start, length); }
};

TopLine topLine(const VxLogTextEdit& view)
{
    const QTextCursor cursor = view.cursorForPosition(QPoint(0, 0));
    const QTextLine line = cursor.block().layout()->lineForTextPosition(cursor.positionInBlock());
    if (!line.isValid())
        return TopLine{cursor.block(), cursor.positionInBlock(), 0};
    return TopLine{cursor.block(), line.textStart(), line.textLength()};
}

QString describe(const VxLogTextEdit& view)
{
    const QScrollBar* bar = view.verticalScrollBar();
    const QRectF last = view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
    return QStringLiteral("viewport %1x%2, scroll value %3 of %4, last line at %5..%6 in the viewport")
        .arg(view.viewport()->width())
        .arg(view.viewport()->height())
        .arg(bar->value())
        .arg(bar->maximum())
        .arg(last.top() - bar->value())
        .arg(last.bottom() - bar->value());
}

} // namespace

class TstWindowLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(prepareInstallation()); }

    // The window at a size of its own with the log filled well past one
    // screen, showing its end.
    void init()
    {
        QVERIFY(freshStart());
        m_h.reset(new Harness(false));
        m_h->window->resize(StartSize);
        QVERIFY2(waitFor([this] { return m_h->window->size() == StartSize; }, "the window's start size"),
                 qPrintable(QStringLiteral("window %1x%2").arg(m_h->window->width()).arg(m_h->window->height())));
        appendLines(*m_h->window, 0, Filled);
        QTRY_VERIFY2_WITH_TIMEOUT(rangeSettled(view()) && lastLineShown(view()),
                                  qPrintable("the filled log at its end: " + describe(view())), Deadline);
        QVERIFY2(view().verticalScrollBar()->maximum() > 10 * view().viewport()->height(),
                 qPrintable(describe(view())));
    }

    void cleanup() { m_h.reset(); }

    void keepsTheLastLineInView_data();
    void keepsTheLastLineInView();
    void scrolledUpViewKeepsItsTopLine_data();
    void scrolledUpViewKeepsItsTopLine();

private:
    VxLogTextEdit& view() const { return *m_h->window->logTextView(); }
    // Changes the view's size as the row says and waits until the view has its new size.
    bool changeSize(const Resize& r);

    std::unique_ptr<Harness> m_h;
};

void TstWindowLog::keepsTheLastLineInView_data()
{
    QTest::addColumn<Resize>("resize");
    QTest::addColumn<Before>("before");
    for (const auto& row : resizes())
        QTest::newRow(row.first) << row.second << Before::Nothing;
    QTest::newRow("window lower, lines arriving") << Resize{Change::Window, 0, -61} << Before::LinesArrive;
    QTest::newRow("window narrower, lines arriving") << Resize{Change::Window, -290, 0} << Before::LinesArrive;
    QTest::newRow("window lower after scrolling back to the end")
        << Resize{Change::Window, 0, -53} << Before::ScrolledBack;
    QTest::newRow("window narrower after scrolling back to the end")
        << Resize{Change::Window, -270, -20} << Before::ScrolledBack;
}

void TstWindowLog::scrolledUpViewKeepsItsTopLine_data()
{
    QTest::addColumn<Resize>("resize");
    for (const auto& row : resizes())
        QTest::newRow(row.first) << row.second;
}

bool TstWindowLog::changeSize(const Resize& r)
{
    const QSize before = view().viewport()->size();
    switch (r.change) {
    case Change::Window:
        m_h->window->resize(m_h->window->size() + QSize(r.dw, r.dh));
        break;
    case Change::ToggleSettings:
        m_h->action(QStringLiteral("m_action_settings"))->trigger();
        break;
    case Change::DragSeparator: {
        auto* dock = m_h->child<QDockWidget>(QStringLiteral("settingsDockWidget"));
        m_h->window->resizeDocks({dock}, {dock->height() + r.dh}, Qt::Vertical);
        break;
    }
    }
    return waitFor([&] { return view().viewport()->size() != before; }, "the log view's new size");
}

void TstWindowLog::keepsTheLastLineInView()
{
    QFETCH(Resize, resize);
    QFETCH(Before, before);

    QScrollBar* bar = view().verticalScrollBar();
    if (before == Before::ScrolledBack) {
        for (int i = 0; i < 3; ++i)
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        QVERIFY(bar->value() < bar->maximum());
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QVERIFY(lastLineShown(view()));
    }

    const int lines = lineCount(view());
    if (before == Before::LinesArrive)
        appendLines(*m_h->window, Filled, 40);
    QVERIFY2(changeSize(resize), qPrintable(describe(view())));
    if (before == Before::LinesArrive)
        appendLines(*m_h->window, Filled + 40, 40);

    QTRY_VERIFY2_WITH_TIMEOUT(rangeSettled(view()) && lastLineShown(view()),
                              qPrintable("the last line shown whole after the resize: " + describe(view())), Deadline);
    if (resize.dw != 0 && before != Before::LinesArrive)
        QVERIFY2(lineCount(view()) != lines, "the lines did not wrap anew at the new width");
    QCOMPARE(view().document()->lastBlock().text(), line(before == Before::LinesArrive ? Filled + 79 : Filled - 1));
}

void TstWindowLog::scrolledUpViewKeepsItsTopLine()
{
    QFETCH(Resize, resize);

    QScrollBar* bar = view().verticalScrollBar();
    // Well above the end, so that the lines below fill the viewport at any size.
    for (int i = 0; i < 20; ++i)
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const TopLine top = topLine(view());
    QVERIFY(bar->value() < bar->maximum());

    QVERIFY2(changeSize(resize), qPrintable(describe(view())));

    QTRY_VERIFY2_WITH_TIMEOUT(rangeSettled(view()) && topLine(view()).holds(top.position()),
                              qPrintable(QStringLiteral("the top line '%1' kept; it is '%2': %3")
                                             .arg(top.text(), topLine(view()).text(), describe(view()))),
                              Deadline);
    QVERIFY2(bar->value() < bar->maximum(), qPrintable(describe(view())));
}

QTEST_MAIN(TstWindowLog)
#include "tst_windowlog.moc"
