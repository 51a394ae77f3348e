#include "backend/oocdproxyworker.h"

#include <QDebug>

#include <cstring>

namespace Vexmor {
namespace VxpModel {

const QString OocdProxyWorker::VxpSharedData::SegmentKey = QStringLiteral("VXP_shared_segment");

namespace {

// The segment's layout: a flag (0 until the first offset is handed out),
// then the last offset handed out; the rest is reserved.
struct SegmentHeader
{
    qint32 flag;
    quint32 counter;
};
static_assert(sizeof(SegmentHeader) <= size_t(OocdProxyWorker::VxpSharedData::SegmentSize), "segment too small");

} // namespace

OocdProxyWorker::VxpSharedData::VxpSharedData()
    : m_segment(SegmentKey)
{
    if (m_segment.create(SegmentSize, QSharedMemory::ReadWrite)) {
        // A new segment is zero-filled by the system, so its flag already
        // reads 0. Writing it again here could undo an offset that another
        // instance drew after attaching in between.
        qDebug() << OocdProxyWorker::Tag << "Created shared mem segment";
        return;
    }
    if (m_segment.error() == QSharedMemory::AlreadyExists) {
        if (m_segment.attach(QSharedMemory::ReadWrite))
            qDebug() << "Attached to shared mem segment";
        else
            qDebug() << "Error during Attach to shared mem segment" << m_segment.error();
        return;
    }
    qDebug() << "Could not create shared mem segment" << m_segment.errorString();
}

int OocdProxyWorker::VxpSharedData::getTelnetPortOffset()
{
    // A segment that is not there, or too small to hold the counter (made
    // by something else under the same key), hands out nothing.
    if (!m_segment.isAttached() || m_segment.size() < int(sizeof(SegmentHeader)) || !m_segment.lock())
        return 0;
    SegmentHeader header;
    std::memcpy(&header, m_segment.constData(), sizeof(header));
    int result = 0;
    if (header.flag == 0) {
        header.flag = 1;
        header.counter = 0;
    } else {
        result = int(header.counter & 0xffffu) + 1;
        header.counter = quint32(result % 65536);
    }
    std::memcpy(m_segment.data(), &header, sizeof(header));
    m_segment.unlock();
    return result;
}

} // namespace VxpModel
} // namespace Vexmor
