#pragma once

#include <QSharedPointer>
#include <QVariant>

#include <utility>

namespace Vexmor {
namespace Model {

// One request of the main window to a front object. A command holds its
// receiver and its arguments; execute() makes exactly one call on the
// receiver, whose answer arrives later as one of the receiver's signals.
class IVxCommand
{
public:
    virtual ~IVxCommand() = default;
    virtual void execute() = 0;
    virtual QVariant getResult() = 0;
};

// Base of every command over a receiver of type T (the back-end interface or
// the probe-bridge front). The command shares ownership of its receiver, so the
// receiver lives at least as long as a command that still waits to run.
template <typename T>
class VxCommand : public IVxCommand
{
public:
    explicit VxCommand(QSharedPointer<T> model_p)
        : model(std::move(model_p))
    {
    }

    // Results come back as signals of the receiver, never from the command.
    QVariant getResult() override { return QVariant(); }

protected:
    QSharedPointer<T> model;
};

// Asks the receiver for its version; the answer is the receiver's `version` signal.
template <typename T>
class GetVersionCmd : public VxCommand<T>
{
public:
    explicit GetVersionCmd(QSharedPointer<T> model_p)
        : VxCommand<T>(std::move(model_p))
    {
    }

    void execute() override { this->model->getVersion(); }
};

} // namespace Model
} // namespace Vexmor
