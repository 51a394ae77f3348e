#pragma once

#include <QException>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// The failure of the user-interface code: thrown by value, caught by
// reference inside the window, which shows `message` in the log and the
// status bar.
class VxException : public QException
{
public:
    explicit VxException(const QString& message);
    ~VxException() override;

    void raise() const override;
    VxException* clone() const override;

    QString message;
};

} // namespace VxpGui
} // namespace Vexmor
