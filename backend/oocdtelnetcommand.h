#pragma once

// A command as it goes out over OpenOCD's telnet connection. OpenOCD runs at
// most a fixed number of bytes of a telnet line (2559 in OpenOCD 0.12) and
// drops the rest, ringing the bell for each byte it drops, so a command that
// names a long file would reach it cut. Such a command goes out as several
// lines instead: its long double-quoted words are first put together in TCL
// variables, a piece a line, and the command names the variables.

#include <QString>
#include <QStringList>

namespace Vexmor {
namespace VxpModel {

namespace OocdTelnetCommand {

// The lines (each ending in "\n") that carry `cmd` (one command, ending in
// "\n") to OpenOCD whole: `cmd` itself when it holds at most max_bytes bytes
// of UTF-8 before its line end; otherwise lines that assemble its longest
// double-quoted words in variables, each line within max_bytes, then the
// command naming them. Empty when the command cannot be made to fit (what
// stands outside its quoted words is too long, or a quote is not closed).
QStringList linesFor(const QString& cmd, int max_bytes);

// The line is the echo of a piece line: it assigns one of the variables.
bool isPieceLine(const QString& line);

} // namespace OocdTelnetCommand

} // namespace VxpModel
} // namespace Vexmor
