#pragma once

// A fifo that the window is handed as a programming file. Nobody ever
// writes to it: a window that opened it to read would wait for good. So that
// such a window fails the test, named, instead of hanging it, a watch lets
// a reader go once the bound has passed, and tells that one had to be.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WindowFixture {

class FifoGuard
{
public:
    FifoGuard(const QString& path, int bound_ms)
        : m_path(QFile::encodeName(path))
    {
        QFile::remove(path);
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_watch = std::thread([this, bound_ms] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(bound_ms), [this] { return m_stop; }))
                return;
            // A writer's open succeeds only while a reader holds the fifo;
            // the writer's close then ends that reader's read.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_reader_waited = true;
                ::close(fd);
            }
        });
    }

    ~FifoGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_watch.join();
        ::unlink(m_path.constData());
    }

    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool made() const { return m_made; }
    // Someone held the fifo open for reading when the bound had passed.
    bool readerWaited() const { return m_reader_waited; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_reader_waited{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_watch;
};

} // namespace WindowFixture
