#include "backend/oocdtelnetsocket.h"

#include <QTcpSocket>

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace Vexmor {
namespace VxpModel {

namespace OocdTelnetSocket {

namespace {

// Room beyond what the system reports waiting, for what arrives while the
// read runs: one read then usually takes all.
constexpr int ReadSlack = 64 * 1024;
// A read that goes on past this leaves the rest for the next one.
constexpr int MostBytes = 4 * 1024 * 1024;

} // namespace

QByteArray takeReceived(QTcpSocket& socket)
{
    QByteArray data = socket.read(socket.bytesAvailable());
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0 || socket.state() != QAbstractSocket::ConnectedState)
        return data;
    // Only while the system reports bytes waiting: a read then brings data,
    // never the end of the connection nor an error, which stay for the
    // socket to find.
    int waiting = 0;
    while (data.size() < MostBytes && ::ioctl(int(fd), FIONREAD, &waiting) == 0 && waiting > 0) {
        const int at = data.size();
        const int room = waiting + ReadSlack;
        data.resize(at + room);
        ssize_t got = 0;
        do {
            got = ::recv(int(fd), data.data() + at, size_t(room), MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        data.resize(at + (got > 0 ? int(got) : 0));
        if (got <= 0)
            break;
    }
    return data;
}

} // namespace OocdTelnetSocket

} // namespace VxpModel
} // namespace Vexmor
