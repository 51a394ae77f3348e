/*
 * Carries a message through Qt's exception interface, where raise() and clone() copy the full
 * type, message included.
 */
#include "gui/vxexception.h"

namespace Vexmor {
namespace VxpGui {

VxException::VxException(const QString& text)
    : message(text)
{
}

VxException::~VxException() = default;

void VxException::raise() const
{
    throw *this;
}

VxException* VxException::clone() const
{
    return new VxException(*this);
}

} // namespace VxpGui
} // namespace Vexmor
