#pragma once

#include "backend/strategies/tolva4programmingstrategy.h"

namespace Vexmor {
namespace VxpModel {

// Jorun: the Tolva 4 road under the die "Jorun", without voltage or
// power-cycle settings.
class JorunProgrammingStrategy : public Tolva4ProgrammingStrategy
{
public:
    using Tolva4ProgrammingStrategy::Tolva4ProgrammingStrategy;

    QString getDefaultDie() override { return QStringLiteral("Jorun"); }
};

} // namespace VxpModel
} // namespace Vexmor
