// Reading the telnet connection to the end of what has arrived: everything
// in order, what Qt buffered first, the system's receive queue left empty,
// and the end of the connection left for the socket to find.

#include "backend/oocdtelnetsocket.h"

#include <QNetworkProxy>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <poll.h>
#include <sys/ioctl.h>

using Vexmor::VxpModel::OocdTelnetSocket::takeReceived;

namespace {

constexpr int WaitMs = 30000;

// The bytes the system holds for the socket, not yet read; -1 when it
// cannot tell.
int waiting(const QTcpSocket& socket)
{
    int n = -1;
    return ::ioctl(int(socket.socketDescriptor()), FIONREAD, &n) == 0 ? n : -1;
}

// The peer has ended its side, and the system holds that for the socket.
bool peerEnded(const QTcpSocket& socket)
{
    pollfd p{int(socket.socketDescriptor()), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLRDHUP);
}

// Output as OpenOCD's telnet session sends it: lines ending in "\r\n",
// each told apart by its number.
QByteArray lines(int first, int count)
{
    QByteArray out;
    for (int i = first; i < first + count; ++i)
        out += "Info : flash block " + QByteArray::number(i) + " written\r\n";
    return out;
}

} // namespace

class TestOocdTelnetSocket : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void takesAllInOrder_data();
    void takesAllInOrder();
    void leavesTheEndToTheSocket();

private:
    // The test's side (as the worker's socket) and OpenOCD's, connected.
    bool connectPair();
    // The peer sends `bytes` as pieces of `piece` bytes, each its own write.
    bool send(const QByteArray& bytes, int piece);
    // Qt takes `bytes` (its buffer then full, it reads no more), the system
    // holds nothing more.
    bool bufferInQt(const QByteArray& bytes);

    QTcpServer m_server;
    QScopedPointer<QTcpSocket> m_socket;
    QTcpSocket* m_peer = nullptr;
};

void TestOocdTelnetSocket::init()
{
    QVERIFY2(connectPair(), "no connected pair of sockets on the loopback");
}

void TestOocdTelnetSocket::cleanup()
{
    m_socket.reset();
    delete m_peer;
    m_peer = nullptr;
    m_server.close();
}

bool TestOocdTelnetSocket::connectPair()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    m_socket.reset(new QTcpSocket);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    if (!m_socket->waitForConnected(WaitMs) || !m_server.waitForNewConnection(WaitMs))
        return false;
    m_peer = m_server.nextPendingConnection();
    if (!m_peer)
        return false;
    m_peer->setParent(nullptr);
    m_peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool TestOocdTelnetSocket::send(const QByteArray& bytes, int piece)
{
    for (int at = 0; at < bytes.size(); at += piece) {
        const QByteArray part = bytes.mid(at, piece);
        if (m_peer->write(part) != part.size() || !m_peer->flush())
            return false;
    }
    return QTest::qWaitFor([&] { return m_peer->bytesToWrite() == 0; }, WaitMs);
}

bool TestOocdTelnetSocket::bufferInQt(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    m_socket->setReadBufferSize(bytes.size());
    return send(bytes, bytes.size()) &&
           QTest::qWaitFor([&] { return m_socket->bytesAvailable() == bytes.size(); }, WaitMs) &&
           waiting(*m_socket) == 0;
}

void TestOocdTelnetSocket::takesAllInOrder_data()
{
    QTest::addColumn<QByteArray>("buffered");  // what Qt has taken in first
    QTest::addColumn<QByteArray>("queued");    // what then waits in the system's queue
    QTest::addColumn<int>("piece");            // the size of the peer's writes of it

    QTest::newRow("nothing has come") << QByteArray() << QByteArray() << 1;
    QTest::newRow("a byte in Qt's buffer, nothing behind it") << QByteArray("I") << QByteArray() << 1;
    // OpenOCD's flood: each line as two small writes, as during a program.
    QTest::newRow("a byte in Qt's buffer, then many small pieces")
        << QByteArray("I") << lines(0, 400).mid(1) << 14;
    QTest::newRow("only what the system holds") << QByteArray() << lines(0, 40) << 7;
    QTest::newRow("lines in Qt's buffer, then one large piece")
        << lines(0, 3) << lines(3, 1500) << 48 * 1024;
}

void TestOocdTelnetSocket::takesAllInOrder()
{
    QFETCH(QByteArray, buffered);
    QFETCH(QByteArray, queued);
    QFETCH(int, piece);

    QVERIFY2(bufferInQt(buffered), "Qt did not take in the first bytes, and only them");
    if (buffered.isEmpty())
        m_socket->setReadBufferSize(1);  // nothing yet: Qt takes a byte at most
    // Unless it has nothing, Qt's buffer is full: it reads no more, and the
    // rest waits in the system's queue.
    QVERIFY(send(queued, piece));
    const qint64 all = buffered.size() + queued.size();
    QVERIFY2(QTest::qWaitFor([&] { return m_socket->bytesAvailable() + waiting(*m_socket) == all; }, WaitMs),
             "the peer's bytes did not all arrive");

    QCOMPARE(takeReceived(*m_socket), buffered + queued);
    // The system's queue is empty: it acknowledges at once what it got.
    QCOMPARE(waiting(*m_socket), 0);
    QCOMPARE(m_socket->bytesAvailable(), qint64(0));
    QCOMPARE(m_socket->state(), QAbstractSocket::ConnectedState);
}

// OpenOCD's last words and the end of its session wait in the system's
// queue together: the read takes the words, and the socket still learns of
// the end by itself.
void TestOocdTelnetSocket::leavesTheEndToTheSocket()
{
    QVERIFY2(bufferInQt("I"), "Qt did not take in the first byte, and only it");
    const QByteArray last = "nfo : shutdown command invoked\r\n";
    QVERIFY(send(last, 4));
    m_peer->disconnectFromHost();
    QVERIFY2(QTest::qWaitFor([&] { return waiting(*m_socket) == last.size() && peerEnded(*m_socket); }, WaitMs),
             "the peer's last bytes and its end did not arrive");

    QSignalSpy ended(m_socket.data(), &QAbstractSocket::disconnected);
    QCOMPARE(takeReceived(*m_socket), "I" + last);
    QCOMPARE(m_socket->state(), QAbstractSocket::ConnectedState);
    m_socket->setReadBufferSize(0);
    QVERIFY2(ended.wait(WaitMs), "the socket did not report the end of the connection");
    QCOMPARE(m_socket->error(), QAbstractSocket::RemoteHostClosedError);
}

QTEST_GUILESS_MAIN(TestOocdTelnetSocket)
#include "tst_oocdtelnetsocket.moc"
