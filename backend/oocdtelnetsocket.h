#pragma once

// Reading OpenOCD's telnet connection to the end of what has arrived.
//
// OpenOCD sends a burst of output as a great many small segments, and it
// stops sending once a few hundred of them wait for their acknowledgement.
// On a connection that has once carried large segments, the system
// acknowledges small ones only when a read leaves its receive queue empty.
// A read of just the count the socket saw waiting (what QTcpSocket does)
// leaves behind what arrived while it ran: the acknowledgement waits for a
// later read, and OpenOCD waits with it, every other read. Reading until
// the queue is empty keeps OpenOCD sending.

#include <QByteArray>

class QTcpSocket;

namespace Vexmor {
namespace VxpModel {

namespace OocdTelnetSocket {

// Everything received on the connected socket, in order: what the socket
// has buffered, then what the system holds for it, read until its receive
// queue is empty (or, should the peer never pause, a few megabytes on). The
// socket must be a direct connection, not one through a proxy. Neither the
// end of the connection nor an error is taken: the socket finds them on its
// own next read.
QByteArray takeReceived(QTcpSocket& socket);

} // namespace OocdTelnetSocket

} // namespace VxpModel
} // namespace Vexmor
