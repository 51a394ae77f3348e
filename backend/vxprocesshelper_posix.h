#pragma once

#include <QString>
#include <QtGlobal>

namespace Vexmor {
namespace Util {

// What the process tracking asks the operating system about a process. It
// reads /proc and calls kill(2) directly: no shell and no command line is
// involved, and a process id is always checked to be a plain positive number
// before anything is done with it.
class VxProcessHelper
{
public:
    // Ends the process at once (SIGKILL). Refuses (returns false) an invalid
    // id, this process itself and a process of another user.
    static bool kill(qint64 pid);
    // The process's start time as "<Mon>-<day>-<hh>-<mm>-<ss>" in local time
    // (for example "Dec-7-09-44-34"); empty when there is no such process.
    static QString getCreationTime(qint64 pid);
    // True when the process with that id runs for this user, its creation
    // time is `creation_time` and its executable's file name is
    // `process_name`. The name is the whole file name of the executable
    // (a trailing " (deleted)" of a replaced file aside), not the kernel's
    // 15-character process name, so a long or unusual program name still
    // identifies its instances.
    static bool isRunning(qint64 pid, const QString& creation_time, const QString& process_name);
    // The largest process id the checks accept.
    static qint64 maxPid();
    // A process id that can name another process: 2 up to maxPid().
    static bool isValidPid(qint64 pid);
};

} // namespace Util
} // namespace Vexmor
