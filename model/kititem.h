#pragma once

#include "model/probeitem.h"

#include <QMetaType>
#include <QString>

namespace Vexmor {
namespace Model {

// A probe seen as one of the kits it stands for: the kit's architectures,
// die, series and programming modes, with the kit name as its platform.
class KitItem : public ProbeItem
{
public:
    KitItem() = default;
    KitItem(const ProbeItem& probe, const QString& kitName);
    explicit KitItem(const QString& kitName);

    QSharedPointer<ProbeItem> clone() const override;

    // kitName (the probe's name when kitName is empty), followed by
    // "_external" while the current target programs external memory.
    QString platformName() const override;
    // kitName, "-", then the serial number, or the USB location when there is none.
    QString uniqueName() const override;
    // Whether the configuration has the kit's "_external" platform.
    bool hasExternalMemorySupport(const QString& architecture) const override;

    static const QString ExternalSuffix;

    QString kitName;
};

} // namespace Model
} // namespace Vexmor

Q_DECLARE_METATYPE(Vexmor::Model::KitItem)
