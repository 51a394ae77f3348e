#pragma once

#include "model/probeitem.h"

#include <QSharedPointer>
#include <QWeakPointer>

#include <functional>

namespace Vexmor {
namespace VxpModel {

// How the worker thread and the GUI thread share the window's current probe
// without a data race.
//
// The window's ProbeItem (and its Target objects, which copies share) belongs
// to the GUI thread, the application's main thread: only that thread reads
// or writes it. A connect takes a deep copy of it, made on the GUI thread
// while the worker waits, and the worker and its strategy read and write only
// that copy. Every value they detect goes through apply(): it changes the
// copy at once and posts the same change to the GUI thread, where it is made
// on the window's probe. The change goes through the same queue to the GUI
// thread as the front's signals (GuiThreadQueue), so a change applied before
// a signal is emitted is in the window's probe when the window handles that
// signal.
//
// Worker thread only, except where said.
class SharedProbeLink
{
public:
    // The worker's copy for a connect that names `probe_p`:
    // - the copy itself (a strategy reconnecting with its probe): unchanged;
    // - the probe linked already: the same copy object, refreshed with the
    //   window's current values (a strategy that holds the copy sees them);
    // - another probe: a new copy, linked to it.
    // Throws Exception (ConnectionFailed) when the GUI thread does not make
    // the copy within timeout_ms.
    QSharedPointer<Model::ProbeItem> take(const QSharedPointer<Model::ProbeItem>& probe_p, int timeout_ms);

    QSharedPointer<Model::ProbeItem> copy() const { return m_copy_p; }

    // Makes the change on the copy now and on the window's probe on the GUI
    // thread. The change runs on both threads, so it must only use the probe
    // it is given and values it holds by copy.
    void apply(const std::function<void(Model::ProbeItem&)>& change);

    // Makes the change on the window's probe on the GUI thread: at once when
    // called there, else posted, so that it is made before the GUI thread
    // handles any signal emitted after this call. For a probe that no
    // connection holds (a JTAG scan).
    static void applyOnGuiThread(const QSharedPointer<Model::ProbeItem>& probe_p,
                                 const std::function<void(Model::ProbeItem&)>& change);

    // A deep copy made on the GUI thread (at once when called there), its
    // Target objects handed to the calling thread. Null on timeout.
    static QSharedPointer<Model::ProbeItem> copyOnGuiThread(const QSharedPointer<Model::ProbeItem>& probe_p,
                                                           int timeout_ms);

private:
    QWeakPointer<Model::ProbeItem> m_source_p;
    QSharedPointer<Model::ProbeItem> m_copy_p;
};

} // namespace VxpModel
} // namespace Vexmor
