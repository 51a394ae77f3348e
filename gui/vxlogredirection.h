#pragma once

#include <QString>
#include <QtGlobal>

namespace Vexmor {
namespace VxpGui {

// Log redirection: every Qt message of the process, from any thread, goes
// to one file as a line "Debug: %1", "Info: %1", "Warning: %1",
// "Critical: %1" or "Fatal: %1", and none to the console.
//
// The file is opened once and kept open for the whole run. An old file at
// the path is removed first, so the log holds one run; the new one is
// created without following a symbolic link, and a file that could not be
// removed is appended to only when it is a plain file of this user. A log
// that cannot be opened costs every message one line on the standard error
// stream.

// Debug messages stay off the standard error stream unless the user asks
// for them with Qt's QT_LOGGING_RULES (for instance "default.debug=true"),
// whose rules win over this one; info, warnings and errors still show. Call
// it before the first message.
void keepDebugOffTheConsole();

// The default log file: the system's temporary directory, "/vxp3_0_log.txt".
QString defaultLogFilePath();

// Opens the file and installs vxpMessageHandler. Returns whether the file
// could be opened; the handler is installed either way. Calling it again
// moves the log to another file. The file keeps every level: the rule of
// keepDebugOffTheConsole() is lifted.
bool installLogRedirection(const QString& path);

// The installed Qt message handler.
void vxpMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace VxpGui
} // namespace Vexmor
