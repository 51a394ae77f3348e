// The ordered hand-over of work to the GUI thread: order across threads and
// batches, against other events sent to the GUI thread, and through a nested
// event loop that one item runs.

#include "backend/guithreadqueue.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using Vexmor::VxpModel::GuiThreadQueue;

namespace {

constexpr int WaitMs = 30000;

// Runs f on a thread of its own and waits, within the bound, for it to end.
// A thread still running is left alone (destroying it would abort), so that
// the test fails with its message.
bool onOtherThread(const std::function<void()>& f)
{
    std::unique_ptr<QThread> thread(QThread::create(f));
    thread->start();
    if (thread->wait(WaitMs))
        return true;
    (void)thread.release();
    return false;
}

const char* const ThreadHung = "the posting thread did not end";

} // namespace

class TestGuiThreadQueue : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheOrderOfPosting();
    void runsBeforeWhatIsSentLater();
    void batchHoldsUntilItsEnd();
    void nestedEventLoopGoesOnWithTheRest();
};

void TestGuiThreadQueue::keepsTheOrderOfPosting()
{
    QStringList ran;
    QVERIFY2(onOtherThread([&ran] {
        for (int i = 0; i < 3000; ++i) {
            const QString name = QString::number(i);
            if (i % 500 == 250) {
                const GuiThreadQueue::Batch batch;
                for (int j = 0; j < 100; ++j, ++i)
                    GuiThreadQueue::post([&ran, n = QString::number(i)] { ran << n; });
                --i;
            } else if (i % 7 == 0) {
                GuiThreadQueue::postNow([&ran, name] { ran << name; });
            } else {
                GuiThreadQueue::post([&ran, name] { ran << name; });
            }
        }
    }), ThreadHung);
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 3000, WaitMs);
    for (int i = 0; i < ran.size(); ++i)
        QCOMPARE(ran[i], QString::number(i));
}

// A worker's plain queued signal must not overtake what it handed to the
// queue before it: the window reads a detected value on such a signal.
void TestGuiThreadQueue::runsBeforeWhatIsSentLater()
{
    QStringList ran;
    QObject receiver;
    QVERIFY2(onOtherThread([&ran, &receiver] {
        GuiThreadQueue::post([&ran] { ran << "posted"; });
        QMetaObject::invokeMethod(&receiver, [&ran] { ran << "signal after posted"; }, Qt::QueuedConnection);
        const GuiThreadQueue::Batch batch;
        GuiThreadQueue::post([&ran] { ran << "held"; });
        GuiThreadQueue::postNow([&ran] { ran << "change"; });
        QMetaObject::invokeMethod(&receiver, [&ran] { ran << "signal after change"; }, Qt::QueuedConnection);
    }), ThreadHung);
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 5, WaitMs);
    // The queue's items run in their order, each before what was sent after
    // it (they may run sooner than that, never later).
    const QStringList items{"posted", "held", "change"};
    QCOMPARE(QStringList(ran).filter(QRegularExpression("^(posted|held|change)$")), items);
    QVERIFY(ran.indexOf("posted") < ran.indexOf("signal after posted"));
    QVERIFY(ran.indexOf("change") < ran.indexOf("signal after change"));
}

void TestGuiThreadQueue::batchHoldsUntilItsEnd()
{
    QStringList ran;
    QObject receiver;
    bool reached_inside = true;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        const GuiThreadQueue::Batch outer;
        GuiThreadQueue::post([&ran] { ran << "first"; });
        {
            const GuiThreadQueue::Batch inner;
            GuiThreadQueue::post([&ran] { ran << "second"; });
        }
        // The GUI thread runs its events meanwhile; the outer batch has not
        // ended, so nothing of it has reached the GUI thread.
        QMetaObject::invokeMethod(
            &receiver, [&] { reached_inside = !ran.isEmpty(); }, Qt::BlockingQueuedConnection);
    }));
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 2, WaitMs);
    QVERIFY(!reached_inside);
    QCOMPARE(ran, QStringList({"first", "second"}));
}

// An item that opens a modal dialog runs a nested event loop; the items
// behind it run inside that loop, in order, and none runs twice.
void TestGuiThreadQueue::nestedEventLoopGoesOnWithTheRest()
{
    QStringList ran;
    QEventLoop nested;
    QTimer give_up;
    give_up.setSingleShot(true);
    connect(&give_up, &QTimer::timeout, &nested, &QEventLoop::quit);
    QVERIFY2(onOtherThread([&] {
        const GuiThreadQueue::Batch batch;
        GuiThreadQueue::post([&ran] { ran << "1"; });
        GuiThreadQueue::post([&] {
            ran << "2 opens";
            give_up.start(WaitMs);
            nested.exec();
            ran << "2 closes";
        });
        GuiThreadQueue::post([&ran] { ran << "3"; });
        GuiThreadQueue::post([&] {
            ran << "4 closes the dialog";
            nested.quit();
        });
        GuiThreadQueue::post([&ran] { ran << "5"; });
    }), ThreadHung);
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 6, WaitMs);
    QCOMPARE(ran, QStringList({"1", "2 opens", "3", "4 closes the dialog", "5", "2 closes"}));
    // Anything run twice would run before what is posted after it.
    QVERIFY2(onOtherThread([&ran] { GuiThreadQueue::post([&ran] { ran << "later"; }); }), ThreadHung);
    QTRY_VERIFY2_WITH_TIMEOUT(ran.contains("later"), "waited for an item posted after the rest", WaitMs);
    QCOMPARE(ran, QStringList({"1", "2 opens", "3", "4 closes the dialog", "5", "2 closes", "later"}));
}

QTEST_GUILESS_MAIN(TestGuiThreadQueue)
#include "tst_guithreadqueue.moc"
