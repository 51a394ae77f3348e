#pragma once

#include "model/probeitem.h"

#include <QSharedPointer>
#include <QString>

namespace Vexmor {
namespace VxpModel {

class IProgrammingStrategy;
class OocdProxyWorker;

// Picks the programming strategy of a target architecture.
class ProgrammingStrategyFactory
{
public:
    // The strategy for `arch` (exact, case-sensitive name), a child of the
    // worker owned only by the returned pointer; any name without a family
    // strategy of its own, the empty name included, gets the base strategy.
    static QSharedPointer<IProgrammingStrategy> createProgrammingStrategy(QString const& arch, OocdProxyWorker* worker,
                                                                          QSharedPointer<Model::ProbeItem> probe,
                                                                          QString const& data_file);
};

} // namespace VxpModel
} // namespace Vexmor
