/*
 * Answers questions about a process from its entries under /proc and ends one by signal. Raw text
 * comes in through one file reader, the helpers below it parse out a single fact each, and the
 * public methods combine those facts. A process id passes the range check before a public method
 * builds a /proc path or sends a signal from it. A failed read or parse turns into an empty string
 * or false on the way up, so a process that has vanished looks like one that does not match.
 */
#include "backend/vxprocesshelper_posix.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Vexmor {
namespace Util {

namespace {

const char* const Tag = "[VxProcessHelper]";

// The month names the creation-time text uses, whatever the locale.
const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A file that cannot be opened gives the same empty array as an empty file. Callers need no
// separate error path, since their search or number conversion fails on empty input.
QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString procPath(qint64 pid, const char* entry = nullptr)
{
    QString path = QStringLiteral("/proc/%1").arg(pid);
    if (entry) {
        path += QLatin1Char('/');
        path += QLatin1String(entry);
    }
    return path;
}

bool ownedByThisUser(qint64 pid)
{
    struct stat info {};
    const QByteArray path = QFile::encodeName(procPath(pid));
    // The owner of the /proc/<pid> directory stands for the user of the process. Once the process
    // is gone, stat fails and the answer is false.
    return ::stat(path.constData(), &info) == 0 && info.st_uid == ::geteuid();
}

// The boot time in seconds since the epoch, from /proc/stat's "btime" line.
bool bootTime(qint64& seconds)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/stat"));
    for (const QByteArray& line : stat.split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            seconds = line.mid(6).trimmed().toLongLong(&ok);
            return ok;
        }
    }
    return false;
}

// Field 22 of /proc/<pid>/stat, the start time in clock ticks after boot. The
// second field, the process name in parentheses, may itself hold blanks and
// parentheses, so the fields are counted from the last ")".
bool startTicks(qint64 pid, qint64& ticks)
{
    const QByteArray stat = readProcFile(procPath(pid, "stat"));
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    // The text after the name starts with a blank, which simplified() strips; otherwise split
    // would put an empty entry first and shift each index by one. For "7 (a) b) S 1 ..." index 0
    // is "S".
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // After the name: state is field 3, so start time (22) is index 19.
    if (fields.size() < 20)
        return false;
    bool ok = false;
    ticks = fields.at(19).toLongLong(&ok);
    return ok;
}

QString executableName(qint64 pid)
{
    QString target = QFileInfo(procPath(pid, "exe")).symLinkTarget();
    if (target.isEmpty())
        return {};
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return QFileInfo(target).fileName();
}

} // namespace

qint64 VxProcessHelper::maxPid()
{
    // Read once, on the first call; a later change of the system limit goes unnoticed until this
    // program restarts.
    static const qint64 max = [] {
        bool ok = false;
        const qint64 value = readProcFile(QStringLiteral("/proc/sys/kernel/pid_max")).trimmed().toLongLong(&ok);
        // The kernel's own ceiling when the file cannot be read.
        return ok && value > 1 ? value : qint64(4194304);
    }();
    return max;
}

bool VxProcessHelper::isValidPid(qint64 pid)
{
    // To kill(2), 0 means the caller's process group and negative values mean groups or every
    // reachable process, so these must never get through. Id 1 is the init process.
    return pid > 1 && pid <= maxPid();
}

bool VxProcessHelper::kill(qint64 pid)
{
    if (!isValidPid(pid) || pid == qint64(::getpid())) {
        qDebug() << Tag << "refusing to kill process" << pid;
        return false;
    }
    if (!ownedByThisUser(pid)) {
        qDebug() << Tag << "process" << pid << "does not run for this user; not killed";
        return false;
    }
    // The leading :: selects kill(2); a plain kill would name this method. Success means that the
    // signal was sent, without waiting for the process to end.
    if (::kill(pid_t(pid), SIGKILL) != 0) {
        qDebug() << Tag << "kill of process" << pid << "failed, errno" << errno;
        return false;
    }
    return true;
}

QString VxProcessHelper::getCreationTime(qint64 pid)
{
    if (!isValidPid(pid))
        return {};
    // With a boot time of 1000, 250 ticks and 100 ticks per second, the start is 1000 + 2 = 1002;
    // the division drops the half second.
    qint64 ticks = 0;
    qint64 boot = 0;
    const long hertz = ::sysconf(_SC_CLK_TCK);
    if (!startTicks(pid, ticks) || !bootTime(boot) || hertz <= 0)
        return {};
    // Whole seconds, as the process list computes them.
    const time_t started = time_t(boot + ticks / hertz);
    struct tm local {};
    if (!::localtime_r(&started, &local))
        return {};
    // isRunning compares this text exactly, so a change of format or padding stops creation times
    // saved earlier from matching.
    const QString text = QStringLiteral("%1-%2-%3-%4-%5")
                             .arg(QLatin1String(MonthNames[local.tm_mon]))
                             .arg(local.tm_mday)
                             .arg(local.tm_hour, 2, 10, QLatin1Char('0'))
                             .arg(local.tm_min, 2, 10, QLatin1Char('0'))
                             .arg(local.tm_sec, 2, 10, QLatin1Char('0'));
    qDebug() << Tag << "process:" << pid << "cr. time:" << text;
    return text;
}

bool VxProcessHelper::isRunning(qint64 pid, const QString& creation_time, const QString& process_name)
{
    // Empty arguments must be refused here: a process that ends during the lookups below yields an
    // empty name and time, which would otherwise equal them.
    if (!isValidPid(pid) || creation_time.isEmpty() || process_name.isEmpty())
        return false;
    if (!ownedByThisUser(pid))
        return false;
    const QString name = executableName(pid);
    const QString time = getCreationTime(pid);
    qDebug() << Tag << "process:" << name << "pid:" << pid << "ct. time:" << time;
    // An id can be reused after its process ends, so the id alone proves nothing; name and start
    // time must both agree.
    return name == process_name && time == creation_time;
}

} // namespace Util
} // namespace Vexmor
