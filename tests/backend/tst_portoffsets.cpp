// Telnet-port offsets drawn from the shared-memory segment that all program
// instances on the machine share. The segment's key lives in TMPDIR, which
// is private to this test.

#include "backend/oocdproxyworker.h"

#include <QSharedMemory>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

using Vexmor::VxpModel::OocdProxyWorker;
using SharedData = OocdProxyWorker::VxpSharedData;

class TestPortOffsets : public QObject
{
    Q_OBJECT

private slots:
    void instancesDrawInTurn();
    void counterWraps();
    void foreignSegmentDrawsZero();
};

void TestPortOffsets::instancesDrawInTurn()
{
    {
        std::vector<std::unique_ptr<SharedData>> instances;
        QList<int> drawn;
        for (int i = 0; i < 3; ++i) {
            instances.push_back(std::make_unique<SharedData>());
            drawn << instances.back()->getTelnetPortOffset();
        }
        QCOMPARE(drawn, QList<int>({0, 1, 2}));
        // An instance that ends leaves a gap; the next goes on counting.
        instances.erase(instances.begin());
        SharedData later;
        QCOMPARE(later.getTelnetPortOffset(), 3);
    }
    // Once every instance has ended, the segment is gone and counting restarts.
    SharedData fresh;
    QCOMPARE(fresh.getTelnetPortOffset(), 0);
}

void TestPortOffsets::counterWraps()
{
    SharedData first;
    QCOMPARE(first.getTelnetPortOffset(), 0);
    QSharedMemory segment(SharedData::SegmentKey);
    QVERIFY(segment.attach());
    QVERIFY(segment.lock());
    const quint32 counter = 65535;
    std::memcpy(static_cast<char*>(segment.data()) + 4, &counter, sizeof(counter));
    QVERIFY(segment.unlock());
    SharedData next;
    // 65536 as a 16-bit offset: the base port again.
    QCOMPARE(quint16(next.getTelnetPortOffset()), quint16(0));
    SharedData after;
    QCOMPARE(after.getTelnetPortOffset(), 1);
}

// A segment under the key that cannot hold the counter is not written.
void TestPortOffsets::foreignSegmentDrawsZero()
{
    QSharedMemory foreign(SharedData::SegmentKey);
    QVERIFY(foreign.create(4));
    std::memset(foreign.data(), 0x5a, 4);
    SharedData instance;
    QCOMPARE(instance.getTelnetPortOffset(), 0);
    QCOMPARE(instance.getTelnetPortOffset(), 0);
    QCOMPARE(QByteArray(static_cast<const char*>(foreign.constData()), 4), QByteArray(4, 0x5a));
}

QTEST_GUILESS_MAIN(TestPortOffsets)
#include "tst_portoffsets.moc"
