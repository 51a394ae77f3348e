/*
 * Carries a message and an error code, and lets Qt copy and rethrow the failure in another thread.
 */
#include "model/vxmodelexception.h"

namespace Vexmor {
namespace Model {

Exception::Exception(const QString& message_, ErrorCode code_)
    : message(message_)
    , code(code_)
{
}

Exception::~Exception() = default;

void Exception::raise() const
{
    throw *this;
}

Exception* Exception::clone() const
{
    return new Exception(*this);
}

} // namespace Model
} // namespace Vexmor
