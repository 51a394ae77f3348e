#pragma once

#include "model/ivxcommand.h"

#include <QSharedPointer>

namespace Vexmor {
namespace Model {

// Runs commands at once on the caller's thread. It keeps nothing, queues
// nothing and catches nothing: whatever a command throws reaches the caller.
class VxController
{
public:
    // `command` must not be null.
    void execute(IVxCommand* command);
    // The caller decides how long the command lives; the executor's copy of
    // the pointer is dropped when the call returns.
    void execute(QSharedPointer<IVxCommand> command);
};

} // namespace Model
} // namespace Vexmor
