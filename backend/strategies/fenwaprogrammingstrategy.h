#pragma once

#include "backend/strategies/selkaprogrammingstrategy.h"

namespace Vexmor {
namespace VxpModel {

// Fenwa: Selka's command line under the die "Fenwa".
class FenwaProgrammingStrategy : public SelkaProgrammingStrategy
{
public:
    using SelkaProgrammingStrategy::SelkaProgrammingStrategy;

    QString getDefaultDie() override { return QStringLiteral("Fenwa"); }
};

} // namespace VxpModel
} // namespace Vexmor
