#include "backend/guithreadqueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace Vexmor {
namespace VxpModel {

namespace {

struct Queue
{
    std::mutex mutex;
    std::vector<std::function<void()>> incoming;  // guarded by mutex
    bool event_posted = false;                    // guarded by mutex
    // The application's thread only: the items being run and the next one.
    std::vector<std::function<void()>> batch;
    std::size_t next = 0;
};

Queue& queue()
{
    static Queue q;
    return q;
}

// What a thread holds back while a Batch exists on it.
struct Held
{
    int depth = 0;
    std::vector<std::function<void()>> work;
};

thread_local Held t_held;

void drain();

// With the queue's lock held.
void postEvent(Queue& q)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || q.event_posted)
        return;
    q.event_posted = true;
    QMetaObject::invokeMethod(app, &drain, Qt::QueuedConnection);
}

void drain()
{
    Queue& q = queue();
    {
        const std::lock_guard<std::mutex> lock(q.mutex);
        q.event_posted = false;
        for (auto& work : q.incoming)
            q.batch.push_back(std::move(work));
        q.incoming.clear();
        // Should an item open a nested event loop, that loop runs the rest.
        if (q.batch.size() - q.next > 1)
            postEvent(q);
    }
    while (q.next < q.batch.size()) {
        const std::function<void()> work = std::move(q.batch[q.next++]);
        work();
    }
    q.batch.clear();
    q.next = 0;
}

} // namespace

void GuiThreadQueue::post(std::function<void()> work)
{
    if (!QCoreApplication::instance())
        return;
    if (t_held.depth > 0) {
        t_held.work.push_back(std::move(work));
        return;
    }
    Queue& q = queue();
    const std::lock_guard<std::mutex> lock(q.mutex);
    q.incoming.push_back(std::move(work));
    postEvent(q);
}

namespace {

void handOver(Held& held)
{
    if (held.work.empty())
        return;
    Queue& q = queue();
    const std::lock_guard<std::mutex> lock(q.mutex);
    for (auto& work : held.work)
        q.incoming.push_back(std::move(work));
    held.work.clear();
    postEvent(q);
}

} // namespace

void GuiThreadQueue::postNow(std::function<void()> work)
{
    if (!QCoreApplication::instance())
        return;
    t_held.work.push_back(std::move(work));
    handOver(t_held);
}

GuiThreadQueue::Batch::Batch()
{
    ++t_held.depth;
}

GuiThreadQueue::Batch::~Batch()
{
    if (--t_held.depth == 0)
        handOver(t_held);
}

} // namespace VxpModel
} // namespace Vexmor
