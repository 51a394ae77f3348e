/*
 * Keeps pairs of process ids in a text file that several program instances share. The constructor
 * copies the file into m_snapshot under the lock and then lets the lock go, so hasNextEntry and
 * getNextEntry walk that copy and see no later change. addEntry and removeEntry work on the file
 * itself, opening it through openTrackingFile while a TrackingLock is alive. An entry is
 * identified by id alone when it is removed; the creation time is stored for the reader of the
 * entries.
 */
#include "backend/vxpidtracker.h"

#include "backend/vxprocesshelper_posix.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexmor {
namespace Util {

using Model::ErrorCode;
using Model::Exception;

// The leading slash is the separator, since the name is appended directly to QDir::tempPath():
// /tmp gives /tmp/vxpgui_pids_2.tmp.
const QString VxPidTracker::VxpPidTrackingFileName = QStringLiteral("/vxpgui_pids_2.tmp");
const QString VxPidTracker::VxpPidLockFile = QStringLiteral("/vxpgui_pid_lock");

namespace {

const char* const Tag = "[VxPidTracker]";

bool trackingEnabled()
{
    // Asked anew on each call, so a changed recoverMode applies from the next operation on.
    return Model::VxpDeviceConfig::instance()->recoverMode;
}

// Holds the tracking file's lock for one scope.
class TrackingLock
{
public:
    TrackingLock()
        : m_lock(VxPidTracker::lockFilePath())
    {
        // Gives up after LockTimeoutMs, that is 5 seconds. Once taken, the lock is released by
        // QLockFile's destructor, also when an exception leaves the scope.
        if (!m_lock.tryLock(VxPidTracker::LockTimeoutMs))
            throw Exception(QStringLiteral("Could not lock file %1").arg(VxPidTracker::lockFilePath()),
                            ErrorCode::OperationFailed);
    }

private:
    QLockFile m_lock;
};

// Only Append creates a missing file; Read and Rewrite fail on one.
enum class Access { Read, Append, Rewrite };

// Opens the tracking file without following a symbolic link and only when it
// is a plain file of this user with no other name; a new file is created
// owner-only. Returns null on any failure.
std::unique_ptr<QFile> openTrackingFile(Access access)
{
    const QByteArray path = QFile::encodeName(VxPidTracker::trackingFilePath());
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (access) {
    case Access::Read:
        flags |= O_RDONLY;
        break;
    case Access::Append:
        flags |= O_WRONLY | O_APPEND | O_CREAT;
        break;
    case Access::Rewrite:
        flags |= O_WRONLY;
        break;
    }
    const int fd = ::open(path.constData(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read or written later, even if the path is replaced in between.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        ::close(fd);
        return nullptr;
    }
    // A file left by an older version may be open to everybody.
    if ((info.st_mode & 0777) != (S_IRUSR | S_IWUSR))
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    // Truncate only once the file is known to be ours.
    if (access == Access::Rewrite && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    // Append needs no mode of its own: O_APPEND on the descriptor already sends each write to the
    // end.
    const QIODevice::OpenMode mode = access == Access::Read ? QIODevice::ReadOnly : QIODevice::WriteOnly;
    // After a successful open QFile owns the descriptor and closes it; the failure paths up to
    // here have to close it by hand.
    if (!file->open(fd, mode | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

bool trackingFileExists()
{
    // lstat: a symbolic link counts as present, and is then refused on opening.
    struct stat info {};
    return ::lstat(QFile::encodeName(VxPidTracker::trackingFilePath()).constData(), &info) == 0;
}

// Makes one line of an entry: key "openocd", id 4321 and time "t1" give "openocd=4321,created:t1"
// and a newline. An empty creation time is taken to mean that the process is gone, and throws.
QString entryLine(const char* key, qint64 pid)
{
    const QString time = VxProcessHelper::getCreationTime(pid);
    if (time.isEmpty())
        throw Exception(QStringLiteral("Process %1 is not running").arg(pid), ErrorCode::OperationFailed);
    return QStringLiteral("%1=%2,created:%3\n").arg(QLatin1String(key)).arg(pid).arg(time);
}

bool isLineOf(const QString& word, const QString& key, qint64 pid)
{
    // The comma closes the number: without it, id 12 would also match a line of id 123.
    const QString prefix = key + QLatin1Char('=') + QString::number(pid) + QLatin1Char(',');
    return word.startsWith(prefix);
}

} // namespace

QString VxPidTracker::trackingFilePath()
{
    return QDir::tempPath() + VxpPidTrackingFileName;
}

QString VxPidTracker::lockFilePath()
{
    return QDir::tempPath() + VxpPidLockFile;
}

VxPidTracker::VxPidTracker()
{
    if (trackingEnabled() && trackingFileExists()) {
        TrackingLock lock;
        const auto file = openTrackingFile(Access::Read);
        if (!file)
            throw Exception(QStringLiteral("Could not open file %1").arg(trackingFilePath()), ErrorCode::OperationFailed);
        qDebug() << Tag << "vxpgui_pids file:" << QFileInfo(trackingFilePath());
        QTextStream in(file.get());
        // Reading by words skips blank lines, and an empty word marks the end. Entry lines hold no
        // spaces, so a word is a whole line.
        while (true) {
            QString word;
            in >> word;
            if (word.isEmpty())
                break;
            m_snapshot += word;
            m_snapshot += QLatin1Char('\n');
        }
    }
    // The stream reads m_snapshot in place, so the string must not be changed or destroyed before
    // it; the member order in the class sees to the latter.
    m_stream.setString(&m_snapshot, QIODevice::ReadOnly);
}

bool VxPidTracker::hasNextEntry() const
{
    // The newline after the last entry still counts as unread text, which is why a loop over a
    // filled snapshot gets one extra entry with both ids 0.
    return !m_stream.atEnd();
}

VxPidTracker::Entry VxPidTracker::getNextEntry()
{
    static const QRegularExpression OpenOCDPidExp(QStringLiteral("^openocd=(\\d+),created:([\\d\\w\\-]+)$"));
    static const QRegularExpression VxpGuiPidExp(QStringLiteral("^vxpgui=(\\d+),created:([\\d\\w\\-]+)$"));

    QString first;
    QString second;
    m_stream >> first;
    if (!m_stream.atEnd())
        m_stream >> second;

    // Each half is filled on its own: a good first line followed by an unreadable second one gives
    // the OpenOCD id and time with 0 and an empty string behind them.
    Entry entry{0, QString(), 0, QString()};
    const QRegularExpressionMatch oocd = OpenOCDPidExp.match(first);
    if (oocd.hasMatch()) {
        std::get<0>(entry) = oocd.captured(1).toLongLong();
        std::get<1>(entry) = oocd.captured(2);
    } else {
        qDebug() << "Openocd PID not found";
    }
    const QRegularExpressionMatch gui = VxpGuiPidExp.match(second);
    if (gui.hasMatch()) {
        std::get<2>(entry) = gui.captured(1).toLongLong();
        std::get<3>(entry) = gui.captured(2);
    } else {
        qDebug() << "GUI PID not found";
    }
    qDebug() << "openocd PID:" << std::get<0>(entry) << "vxpgui PID:" << std::get<2>(entry);
    return entry;
}

void VxPidTracker::addEntry(qint64 openocd_pid, qint64 gui_pid)
{
    if (!trackingEnabled())
        return;
    // Both lines are made first, so that a failure adds nothing.
    const QString lines = entryLine("openocd", openocd_pid) + entryLine("vxpgui", gui_pid);
    // Declared before the file, so the file is closed and its buffer written out before the lock
    // is released.
    TrackingLock lock;
    const auto file = openTrackingFile(Access::Append);
    if (!file)
        throw Exception(QStringLiteral("Error: Cannot open file %1").arg(trackingFilePath()), ErrorCode::OperationFailed);
    const QByteArray bytes = lines.toUtf8();
    if (file->write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Error: Cannot open file %1").arg(trackingFilePath()), ErrorCode::OperationFailed);
}

void VxPidTracker::removeEntry(qint64 openocd_pid, qint64 gui_pid)
{
    if (!trackingEnabled() || !trackingFileExists())
        return;
    TrackingLock lock;
    QStringList words;
    {
        const auto file = openTrackingFile(Access::Read);
        if (!file)
            throw Exception(QStringLiteral("cannot open file %1").arg(trackingFilePath()), ErrorCode::OperationFailed);
        QTextStream in(file.get());
        while (true) {
            QString word;
            in >> word;
            if (word.isEmpty())
                break;
            words << word;
        }
    }
    const QString oocd_key = QStringLiteral("openocd");
    const QString gui_key = QStringLiteral("vxpgui");
    QString kept;
    for (int i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        // With the words openocd=10, vxpgui=20, openocd=11, vxpgui=20, removing (10, 20) drops the
        // first pair and keeps the second, although both name program 20.
        const bool pair = word.startsWith(oocd_key + QLatin1Char('=')) && i + 1 < words.size() &&
                          words.at(i + 1).startsWith(gui_key + QLatin1Char('='));
        if (pair) {
            // A whole entry goes with its OpenOCD; the program line of
            // another entry of the same instance stays with that entry.
            if (!isLineOf(word, oocd_key, openocd_pid))
                kept += word + QLatin1Char('\n') + words.at(i + 1) + QLatin1Char('\n');
            // The partner has been dealt with; without this step it would be treated as a lone
            // line in the next round.
            ++i;
            continue;
        }
        // A line without its partner goes when it is one of this entry's.
        if (isLineOf(word, oocd_key, openocd_pid) || isLineOf(word, gui_key, gui_pid))
            continue;
        kept += word + QLatin1Char('\n');
    }
    if (kept.isEmpty()) {
        QFile::remove(trackingFilePath());
        return;
    }
    // From here on a failure is logged and not thrown, unlike a failed read above.
    const auto file = openTrackingFile(Access::Rewrite);
    if (!file) {
        qCritical() << Tag << "unable to rewrite file:" << trackingFilePath();
        return;
    }
    const QByteArray bytes = kept.toUtf8();
    if (file->write(bytes) != bytes.size())
        qCritical() << Tag << "unable to rewrite file:" << trackingFilePath();
}

} // namespace Util
} // namespace Vexmor
