#pragma once

#include "backend/strategies/tolva6programmingstrategy.h"

namespace Vexmor {
namespace VxpModel {

// The strategy of the Tolva 64 devices. Its command line is its own, not the
// Brask one: the die (detected unless a kit names it) picks the target
// configuration, and the flash size limit and the access port used for
// programming are passed on; no eFuse, system-flash, core, JTAG-chain or
// external-memory variables. Its erase is the plain one.
class Tolva64ProgrammingStrategy : public Tolva6ProgrammingStrategy
{
    Q_OBJECT

public:
    Tolva64ProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                               QString const& data_file);
    ~Tolva64ProgrammingStrategy() override;

    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    void eraseDevice() override;

    static const QString Tag;
};

} // namespace VxpModel
} // namespace Vexmor
