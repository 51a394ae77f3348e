#pragma once

#include "model/vxcommontypes.h"

#include <QException>
#include <QString>

namespace Vexmor {
namespace Model {

// The failure of subsystems 1 to 4: thrown by value, caught by reference.
// Catch sites read `message` and `code`; what() keeps the base class's text.
class Exception : public QException
{
public:
    Exception() = default;
    Exception(const QString& message, ErrorCode code);
    ~Exception() override;

    void raise() const override;
    Exception* clone() const override;

    QString message;
    ErrorCode code = ErrorCode::NoError;
};

} // namespace Model
} // namespace Vexmor
