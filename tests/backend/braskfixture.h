#pragma once

// What the end-to-end tests of the Brask families share: probes and kits of
// the families, the command lines the worker and the one-shot runs build
// (to compare with the arguments OpenOCD received, from the stand-in's
// journal), the road of a request as its signals, and programming images.

#include "workerfixture.h"

#include "model/flashbank.h"
#include "model/jtagtarget.h"
#include "model/target.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace BraskTest {

using namespace WorkerTest;
using Vexmor::Model::FlashBank;
using Vexmor::Model::Target;

// A Tarrik 3 probe with SWD and JTAG at 2000 kHz, on `interface`, set to
// `arch`.
QSharedPointer<ProbeItem> probe(const QString& arch, const QString& interface = QStringLiteral("SWD"));
// The kit of that name on a Tarrik 3 probe.
QSharedPointer<ProbeItem> kit(const QString& kitName);
// Devices A (taps of IR length 4 and 5), "Tolva 61/62/63" (4 and 18, the
// selected one) and C (4).
QList<Vexmor::Model::JtagTarget> threeDeviceChain();

// The arguments of each OpenOCD run from journal entry `from` on.
QList<QStringList> runArguments(int from = 0);

// The connect's command line around the family's part, as OpenOCD receives
// it (the installation's wrapper drops "-g").
QStringList connectArgs(const QStringList& family, quint16 port, const QString& transport = QStringLiteral("swd"));
// The head every one-shot run starts with, up to ENABLE_EFUSE.
QStringList oneShotHead(const QString& transport);
QStringList detectDieArgs(const QString& detectConfig, const QString& transport = QStringLiteral("swd"),
                          const QStringList& tapList = {});
QStringList detectXqifArgs(const QString& targetConfig, const QStringList& extra = {},
                           const QString& transport = QStringLiteral("swd"));
// "-c" and the command.
QStringList c(const QString& command);

// The signals of a road in [from, to) (to -1: to the end), in order: "connected",
// "disconnected", "disableButtons", "detectedMpn: <pn>" and each status as
// Front::statuses gives it.
QStringList road(const Front& front, int from, int to = -1);

// The target parameter of the probe's current target, as text.
QString param(const QSharedPointer<ProbeItem>& probe, Target::Param p);
QList<FlashBank> banks(const QSharedPointer<ProbeItem>& probe);
// Each bank as "<name> <start>-<end>".
QStringList describe(const QList<FlashBank>& banks);

// An Intel HEX image whose supervisory flash configures two external-memory
// banks (0x60000000, 8 MiB; 0x64000000, 32 MiB).
bool writeXqifImage(const QString& path);
// An Intel HEX image without a supervisory-flash window.
bool writePlainImage(const QString& path);

} // namespace BraskTest
