#pragma once

#include "backend/strategies/baseprogrammingstrategy.h"
#include "model/flashbank.h"

#include <QList>

namespace Vexmor {
namespace VxpModel {

// Tamsel, a device with a fixed die: its target script on OpenOCD's command
// line, the flash banks of the connect output, the part number asked for at
// the end of the connect, and the erase button kept disabled after every
// connect and operation.
class TamselProgrammingStrategy : public BaseProgrammingStrategy
{
    Q_OBJECT

public:
    using BaseProgrammingStrategy::BaseProgrammingStrategy;

    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    void handleOpenOCD_Output(QString const& line) override;

    static const QString Tag;
    static const QString Die;

private:
    QList<Model::FlashBank> m_detected_banks;
};

} // namespace VxpModel
} // namespace Vexmor
