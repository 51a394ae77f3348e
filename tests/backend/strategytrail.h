#pragma once

// What the family tests read off a worker run: the worker's signals in
// order, as short texts, and the commands OpenOCD received.

#include "workerfixture.h"

#include <QSet>
#include <QStringList>
#include <QTest>

namespace WorkerTest {

// The signals of the kinds given, from event `from` on, each as one text:
// "connected", "disconnected", "detectedMpn <pn>", "disableButtons <a,b>",
// "showWarningAndConfirm <text>", and statuses as Front::statuses gives them.
inline QStringList trail(const Front& front, int from, const QSet<QString>& kinds)
{
    QStringList out;
    for (int i = from; i < front.events.size(); ++i) {
        const Event& e = front.events[i];
        if (!kinds.contains(e.kind))
            continue;
        if (e.kind == QLatin1String("status"))
            out << Front::statusText(e.args[0].value<OperationStatus>(), e.args[1].toString(),
                                     e.args[2].value<ErrorCode>());
        else if (e.kind == QLatin1String("disableButtons"))
            out << QStringLiteral("disableButtons ") + e.args[0].toStringList().join(QLatin1Char(','));
        else if (e.args.isEmpty())
            out << e.kind;
        else
            out << e.kind + QLatin1Char(' ') + e.args[0].toString();
    }
    return out;
}

// The signals a connect and an operation are judged by.
inline QStringList mainTrail(const Front& front, int from)
{
    return trail(front, from,
                 {QStringLiteral("connected"), QStringLiteral("disconnected"), QStringLiteral("status"),
                  QStringLiteral("detectedMpn"), QStringLiteral("disableButtons"),
                  QStringLiteral("showWarningAndConfirm")});
}

// The commands OpenOCD ran, from journal entry `from` on, each as its words
// joined by blanks; the voltage poll, whose rhythm is the clock's, left out.
inline QStringList commandTrail(int from)
{
    QStringList out;
    for (const QStringList& c : journalCommands(from))
        if (c.value(0) != QLatin1String("vxp_get_voltage"))
            out << c.join(QLatin1Char(' '));
    return out;
}

// Waits for a status with exactly this text (Front::statusText form).
inline bool waitForStatusText(const Front& front, const QString& text, int from, int ms = WaitMs)
{
    return QTest::qWaitFor([&] { return front.statuses(from).contains(text); }, ms);
}

} // namespace WorkerTest
