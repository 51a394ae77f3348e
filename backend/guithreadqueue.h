#pragma once

#include <functional>

namespace Vexmor {
namespace VxpModel {

// Hands work from any thread to the application's (GUI) thread, to run there
// in the order it was handed in, many items per event: a worker that reports
// thousands of lines a second costs the GUI thread a few events, not one per
// line.
//
// The back end's front relays its worker's signals through it, and the
// shared probe's changes go through it too (postNow), so a change made
// before a signal is in the window's probe when the window handles that
// signal.
//
// An item that runs a nested event loop (a modal dialog) does not hold up the
// items behind it: the nested loop goes on with them, in order.
class GuiThreadQueue
{
public:
    // Runs `work` on the application's thread after everything posted
    // before it. Dropped when there is no application object.
    static void post(std::function<void()> work);
    // The same, but handed over at once with whatever the calling thread
    // holds back (see Batch): it runs before anything the GUI thread is sent
    // afterwards by any means, a plain queued signal included.
    static void postNow(std::function<void()> work);

    // While one exists on a thread, what that thread posts is held back and
    // handed over in one go when the outermost one ends: a pass over a burst
    // of output costs one hand-over. Nothing that waits for the GUI thread
    // may run inside one.
    class Batch
    {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };
};

} // namespace VxpModel
} // namespace Vexmor
