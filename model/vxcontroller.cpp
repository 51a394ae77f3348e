/*
 * Both overloads simply forward to the command's own execute() and return when it does.
 */
#include "model/vxcontroller.h"

namespace Vexmor {
namespace Model {

void VxController::execute(IVxCommand* command)
{
    command->execute();
}

void VxController::execute(QSharedPointer<IVxCommand> command)
{
    command->execute();
}

} // namespace Model
} // namespace Vexmor
