#include "gui/vxlogredirection.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexmor {
namespace VxpGui {

namespace {

QString g_log_filename;
QMutex g_mutex;
int g_log_fd = -1;

// A plain file of this user, or nothing: a link, a device, a pipe or a file
// someone else put there is never written to.
bool isOwnPlainFile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

int openLogFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // In the shared temporary directory the file is the user's alone.
    const mode_t mode = path == defaultLogFilePath() ? 0600 : 0666;
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    ::unlink(name.constData());
    int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, mode);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(name.constData(), flags); // could not be removed: appended to, if it is ours
    if (fd < 0)
        return -1;
    if (!isOwnPlainFile(fd)) {
        ::close(fd);
        return -1;
    }
    // Opened without blocking so that a planted pipe could not hold the
    // program; a plain file is written normally.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

const char* prefixOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug: ";
    case QtInfoMsg:
        return "Info: ";
    case QtWarningMsg:
        return "Warning: ";
    case QtCriticalMsg:
        return "Critical: ";
    case QtFatalMsg:
        return "Fatal: ";
    }
    return "Debug: ";
}

} // namespace

void keepDebugOffTheConsole()
{
    // An application rule: Qt applies the environment's rules after it.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

QString defaultLogFilePath()
{
    return QDir::tempPath() + QStringLiteral("/vxp3_0_log.txt");
}

bool installLogRedirection(const QString& path)
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_log_fd >= 0)
            ::close(g_log_fd);
        g_log_filename = path;
        g_log_fd = openLogFile(path);
    }
    qInstallMessageHandler(vxpMessageHandler);
    QLoggingCategory::setFilterRules(QString());
    return g_log_fd >= 0;
}

void vxpMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Nothing in here may log through Qt: the mutex is not recursive.
    QMutexLocker lock(&g_mutex);
    QByteArray line = (QLatin1String(prefixOf(type)) + message).toLocal8Bit();
    line.append('\n');
    if (g_log_fd < 0 || !writeAll(g_log_fd, line)) {
        std::fprintf(stderr, "vxpMessageHandler(): Could not open log file: \"%s\"\n",
                     QFile::encodeName(g_log_filename).constData());
        std::fflush(stderr);
    }
}

} // namespace VxpGui
} // namespace Vexmor
