#pragma once

// A recording stand-in for the OpenOCD back end: every request becomes one
// line of `calls`; the test answers with the signals of IVxpModelApi.

#include "backend/ivxpmodelapi.h"
#include "model/flashbank.h"
#include "model/probeitem.h"

#include <QSharedPointer>
#include <QStringList>

namespace WindowFixture {

using Vexmor::Model::FlashBank;
using Vexmor::Model::ProbeItem;

// Records every request as one line ("programDevice <file> <offset>", ...);
// the test answers with the signals of IVxpModelApi.
class FakeBackend : public Vexmor::VxpModel::IVxpModelApi
{
    Q_OBJECT

public:
    void initialize() override { calls << QStringLiteral("initialize"); }
    void connectToBackend(QSharedPointer<ProbeItem> probe_p, QString const& data_file) override
    {
        connected_probe = probe_p;
        calls << QStringLiteral("connectToBackend %1 %2").arg(probe_p->uniqueName(), data_file);
    }
    void disconnectFromBackend() override { calls << QStringLiteral("disconnectFromBackend"); }
    void scanJtagChain(QSharedPointer<ProbeItem> probe_p) override
    {
        scanned_probe = probe_p;
        calls << QStringLiteral("scanJtagChain ") + probe_p->uniqueName();
    }
    void programDevice(QString const& file, qint64 offset) override
    {
        calls << QStringLiteral("programDevice %1 %2").arg(file).arg(offset);
    }
    void eraseDevice() override { calls << QStringLiteral("eraseDevice"); }
    void verifyDevice(QString const& file, qint64 offset, QList<FlashBank> const& banks) override
    {
        calls << QStringLiteral("verifyDevice %1 %2 %3").arg(file).arg(offset).arg(banks.size());
    }
    void readDevice(QString const& file) override { calls << QStringLiteral("readDevice ") + file; }
    void abort() override { calls << QStringLiteral("abort"); }
    void resetDevice() override { calls << QStringLiteral("resetDevice"); }
    void getVersion() override { calls << QStringLiteral("getVersion"); }
    void confirmOperation(bool allow) override
    {
        calls << QStringLiteral("confirmOperation %1").arg(allow ? "true" : "false");
    }

    // The requests whose line begins with `prefix`.
    QStringList callsOf(const QString& prefix) const
    {
        QStringList out;
        for (const QString& c : calls) {
            if (c.startsWith(prefix))
                out << c;
        }
        return out;
    }

    QStringList calls;
    QSharedPointer<ProbeItem> connected_probe;
    QSharedPointer<ProbeItem> scanned_probe;
};

} // namespace WindowFixture
