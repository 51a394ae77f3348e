#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <utility>

namespace Vexmor {
namespace VxpModel {

// Connects `reaction` to `signal` so that it runs at most once: the
// connection is removed the first time the signal fires, before the reaction
// runs. `context` owns the connection, so a reaction that has not fired yet
// dies with it. Returns the connection, for a caller that may have to drop
// the reaction before it fires.
template <typename Sender, typename Signal, typename Reaction>
QMetaObject::Connection connectOnce(Sender* sender, Signal signal, QObject* context, Reaction reaction)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(sender, signal, context, [connection, reaction](auto&&... args) {
        // Copies of their own: the slot object that holds the originals
        // goes away with the connection.
        auto run = reaction;
        const QMetaObject::Connection self = *connection;
        QObject::disconnect(self);
        run(std::forward<decltype(args)>(args)...);
    });
    return *connection;
}

} // namespace VxpModel
} // namespace Vexmor
