#pragma once

#include "backend/strategies/baseprogrammingstrategy.h"
#include "model/flashbank.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <functional>

namespace Vexmor {
namespace VxpModel {

// Wrenlo: its target script for the fixed die and series, a custom flash
// loader with the external-memory banks beside it and a debug certificate on
// OpenOCD's command line; the life cycle read while connecting, with an
// erase in the secure life cycle held until the user confirms it; a failed
// test-mode acquisition reported as a connection error; the flash banks and
// the part number of the connect output.
class WrenloProgrammingStrategy : public BaseProgrammingStrategy
{
    Q_OBJECT

public:
    enum class LifeCycle {
        Normal = 0,
        NormalNoSecure = 1,
        Secure = 2,
    };
    Q_ENUM(LifeCycle)

    WrenloProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                              QString const& data_file);

    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    void eraseDevice() override;
    void handleOpenOCD_Output(QString const& line) override;
    void confirmOperation(bool allow) override;

    LifeCycle lifeCycle() const { return m_life_cycle; }

    static const QString Tag;
    static const QString Die;
    static const QString Series;

private:
    void handleConnectingLine(QString const& line);

    QString m_mpn;
    QList<Model::FlashBank> m_detected_banks;
    LifeCycle m_life_cycle = LifeCycle::Normal;
    // The operation waiting for the user's answer; never empty.
    std::function<void()> m_pending_operation;
    bool m_confirmation_pending = false;
    QMetaObject::Connection m_mpn_reaction;
};

} // namespace VxpModel
} // namespace Vexmor
