#pragma once

#include <QString>
#include <QTextStream>
#include <QtGlobal>

#include <tuple>

namespace Vexmor {
namespace Util {

// The OpenOCD processes that program instances have started, kept in a file
// in the system's temporary directory, so that an instance can clean up
// after one that ended without stopping its OpenOCD. Each entry is two lines:
//     openocd=<pid>,created:<creation time>
//     vxpgui=<pid>,created:<creation time>
// with the creation time of VxProcessHelper::getCreationTime.
//
// The file belongs to the user who created it: it is created owner-only, is
// never opened through a symbolic link, and a file of another user, or one
// that is not a plain file, is refused. Every read and rewrite holds the lock
// file beside it, taken with a time limit. Nothing is read or written while
// the device configuration's recoverMode is false.
//
// Failures throw Vexmor::Model::Exception with code OperationFailed.
class VxPidTracker
{
public:
    // One entry: OpenOCD id, its creation time, program id, its creation time.
    using Entry = std::tuple<qint64, QString, qint64, QString>;

    // Takes a snapshot of the tracking file (empty while recoverMode is false
    // or the file does not exist).
    VxPidTracker();
    VxPidTracker(const VxPidTracker&) = delete;
    VxPidTracker& operator=(const VxPidTracker&) = delete;

    bool hasNextEntry() const;
    // The next two lines of the snapshot. A line that does not have its
    // entry's form reads as id 0 and an empty time; the caller skips entries
    // whose OpenOCD id is 0 (the last one read always is).
    Entry getNextEntry();

    static void addEntry(qint64 openocd_pid, qint64 gui_pid);
    // Removes the entry of openocd_pid (both its lines), and a line of
    // openocd_pid or gui_pid that has lost its partner; every other entry
    // stays whole, also another entry of the same program instance. Deletes
    // the file when nothing is left.
    static void removeEntry(qint64 openocd_pid, qint64 gui_pid);

    static QString trackingFilePath();
    static QString lockFilePath();

    static const QString VxpPidTrackingFileName;
    static const QString VxpPidLockFile;
    // How long an operation waits for another instance's lock.
    static constexpr int LockTimeoutMs = 5000;

private:
    QString m_snapshot;
    QTextStream m_stream;
};

} // namespace Util
} // namespace Vexmor
