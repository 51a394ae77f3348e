// Command objects and their executor.
#include "model/ivxcommand.h"
#include "model/vxcontroller.h"
#include "model/vxmodelexception.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Vexmor::Model;

// A receiver that answers like the front objects: the request returns at
// once and the answer arrives later through the event loop.
class FakeFront : public QObject
{
    Q_OBJECT

public:
    // The count rises at once, while the signal waits in the event queue. With this object as the
    // context, Qt drops the queued call if the receiver is destroyed first.
    void getVersion()
    {
        ++calls;
        QMetaObject::invokeMethod(
            this, [this] { emit version(QStringLiteral("1.2.3")); }, Qt::QueuedConnection);
    }

    int calls = 0;

signals:
    void version(const QString& text);
};

// Inherits the constructors, so it takes its receiver as GetVersionCmd does, but fails before
// making any request.
class ThrowingCmd : public VxCommand<FakeFront>
{
public:
    using VxCommand<FakeFront>::VxCommand;
    void execute() override { throw Exception(QStringLiteral("front refused"), ErrorCode::OperationFailed); }
};

class TstCommands : public QObject
{
    Q_OBJECT

private slots:
    // Separates the request from its answer: execute must call the receiver once and return
    // without waiting, and the signal arrives only when events are processed.
    void versionQueryMakesOneRequest()
    {
        auto front = QSharedPointer<FakeFront>::create();
        QSignalSpy answers(front.data(), &FakeFront::version);
        VxController controller;
        GetVersionCmd<FakeFront> command(front);

        controller.execute(&command);
        QCOMPARE(front->calls, 1);
        QCOMPARE(answers.count(), 0); // the answer has not been delivered yet
        // The version travels by signal, so the command has no result of its own after it runs.
        QVERIFY(!command.getResult().isValid());

        QCoreApplication::processEvents();
        QCOMPARE(answers.count(), 1);
    }

    // Once the inner scope ends, the command holds the only strong reference to the front; the
    // weak pointer watches without keeping it alive.
    void sharedCommandRunsAgainAndKeepsItsReceiver()
    {
        QWeakPointer<FakeFront> watch;
        QSharedPointer<IVxCommand> command;
        {
            auto front = QSharedPointer<FakeFront>::create();
            watch = front;
            command.reset(new GetVersionCmd<FakeFront>(front));
        }
        QVERIFY(!watch.isNull()); // the waiting command holds its receiver

        VxController controller;
        controller.execute(command);
        controller.execute(command);
        QCOMPARE(watch.toStrongRef()->calls, 2);
        QVERIFY(!command->getResult().isValid());

        command.reset();
        // The controller still exists here, so this also shows that it kept neither the command
        // nor its receiver after execute returned.
        QVERIFY(watch.isNull());
    }

    // The controller must let the exception through with message and code unchanged. The command
    // lives on the stack, so the raw-pointer execute must not take ownership of it.
    void exceptionReachesTheCaller()
    {
        ThrowingCmd command(QSharedPointer<FakeFront>::create());
        VxController controller;
        try {
            controller.execute(&command);
            QFAIL("no exception");
        } catch (const Exception& e) {
            QCOMPARE(e.message, QStringLiteral("front refused"));
            QCOMPARE(e.code, ErrorCode::OperationFailed);
        }
    }
};

QTEST_GUILESS_MAIN(TstCommands)
#include "tst_commands.moc"
