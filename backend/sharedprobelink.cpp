/*
 * Carries a probe's values between the GUI thread, which owns the original, and the worker, which
 * works on a copy. The copy is made on the GUI thread while the caller blocks; later changes run
 * on the copy directly and on the original through the GUI thread's queue. Linking the same source
 * again refreshes the existing copy in place instead of replacing it. Until take() has succeeded
 * once, apply() has nothing to change.
 */
#include "backend/sharedprobelink.h"

#include "backend/guithreadqueue.h"

#include "model/kititem.h"
#include "model/vxmodelexception.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;
using Model::KitItem;
using Model::ProbeItem;

namespace {

// What the waiting worker and the GUI thread share for one copy; the GUI
// side may still run after the worker has given up waiting.
struct CopyRequest
{
    // Guards done and copy_p, which the GUI thread writes and the waiting thread reads.
    std::mutex mutex;
    std::condition_variable made;
    bool done = false;
    QSharedPointer<ProbeItem> copy_p;
};

// Must run on the thread the clone's targets live in, because QObject::moveToThread can only push
// an object away from its current thread.
QSharedPointer<ProbeItem> makeCopy(const ProbeItem& probe, QThread* owner)
{
    QSharedPointer<ProbeItem> copy_p = probe.clone();
    for (const auto& target : qAsConst(copy_p->targets)) {
        if (target && target->thread() != owner)
            target->moveToThread(owner);
    }
    return copy_p;
}

// Gives `into` the values of `from`, keeping the object (and so every holder
// of it) and its class.
void refresh(ProbeItem& into, const ProbeItem& from)
{
    // Assigning through ProbeItem alone would leave KitItem's own members at their old values, so
    // the full assignment is used when both objects are kits.
    auto* kit_into = dynamic_cast<KitItem*>(&into);
    const auto* kit_from = dynamic_cast<const KitItem*>(&from);
    if (kit_into && kit_from)
        *kit_into = *kit_from;
    else
        into = from;
}

} // namespace

QSharedPointer<ProbeItem> SharedProbeLink::copyOnGuiThread(const QSharedPointer<ProbeItem>& probe_p, int timeout_ms)
{
    QCoreApplication* app = QCoreApplication::instance();
    QThread* const caller = QThread::currentThread();
    // Waiting here on the GUI thread would block the very thread that has to run the queued copy,
    // until the timeout.
    if (!app || app->thread() == caller)
        return makeCopy(*probe_p, caller);

    auto request = std::make_shared<CopyRequest>();
    // Keeps the source alive until the queued call has run, even if the caller lets go of it after
    // a timeout.
    QSharedPointer<ProbeItem> source_p = probe_p;
    QMetaObject::invokeMethod(
        app,
        [request, source_p, caller]() {
            // Cloning happens before the lock is taken, so the mutex is held only for the
            // handover.
            QSharedPointer<ProbeItem> copy_p = makeCopy(*source_p, caller);
            const std::lock_guard<std::mutex> lock(request->mutex);
            request->copy_p = std::move(copy_p);
            request->done = true;
            request->made.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(request->mutex);
    // The predicate covers a copy finished before the wait begins as well as spurious wakeups.
    if (!request->made.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&request] { return request->done; }))
        return {};
    return std::move(request->copy_p);
}

QSharedPointer<ProbeItem> SharedProbeLink::take(const QSharedPointer<ProbeItem>& probe_p, int timeout_ms)
{
    if (probe_p.isNull())
        throw Exception(QObject::tr("No probe given for the connection"), ErrorCode::InvalidInput);
    if (probe_p == m_copy_p)
        return m_copy_p;

    // The members are still untouched here, so a timeout leaves the previous link as it was.
    const QSharedPointer<ProbeItem> fresh_p = copyOnGuiThread(probe_p, timeout_ms);
    if (fresh_p.isNull())
        throw Exception(QObject::tr("Could not read the probe settings"), ErrorCode::ConnectionFailed);

    if (m_copy_p && m_source_p == probe_p) {
        refresh(*m_copy_p, *fresh_p);
    } else {
        m_copy_p = fresh_p;
        m_source_p = probe_p;
    }
    return m_copy_p;
}

void SharedProbeLink::apply(const std::function<void(ProbeItem&)>& change)
{
    if (m_copy_p)
        change(*m_copy_p);
    QCoreApplication* app = QCoreApplication::instance();
    if (m_source_p.isNull() || !app)
        return;
    // Held weakly, so a queued change is dropped, not applied, when the probe is gone by then.
    QWeakPointer<ProbeItem> source_p = m_source_p;
    GuiThreadQueue::postNow([source_p, change]() {
        if (const QSharedPointer<ProbeItem> probe_p = source_p.toStrongRef())
            change(*probe_p);
    });
}

void SharedProbeLink::applyOnGuiThread(const QSharedPointer<ProbeItem>& probe_p,
                                       const std::function<void(ProbeItem&)>& change)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (probe_p.isNull())
        return;
    if (!app || app->thread() == QThread::currentThread()) {
        change(*probe_p);
        return;
    }
    // Held strongly, unlike in apply(): the change is still made if the caller drops its pointer
    // first.
    QSharedPointer<ProbeItem> target_p = probe_p;
    GuiThreadQueue::postNow([target_p, change]() { change(*target_p); });
}

} // namespace VxpModel
} // namespace Vexmor
