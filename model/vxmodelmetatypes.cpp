/*
 * Makes the model's types known to Qt's meta-object system under their fully qualified names.
 * Queued connections find an argument's type by the name spelled in the signal, so the
 * registration has to run before the first such connection is made.
 */
#include "model/vxmodelmetatypes.h"

#include "model/flashbank.h"
#include "model/jtagtarget.h"
#include "model/kititem.h"
#include "model/probeitem.h"
#include "model/vxcommontypes.h"

#include <QMetaType>

namespace Vexmor {
namespace Model {

void registerModelMetaTypes()
{
    qRegisterMetaType<OperationStatus>("Vexmor::Model::OperationStatus");
    qRegisterMetaType<ErrorCode>("Vexmor::Model::ErrorCode");
    qRegisterMetaType<StatusType>("Vexmor::Model::StatusType");
    qRegisterMetaType<PowerStatus>("Vexmor::Model::PowerStatus");
    qRegisterMetaType<SFlashRestrictionLevel>("Vexmor::Model::SFlashRestrictionLevel");

    qRegisterMetaType<ProbeItem>("Vexmor::Model::ProbeItem");
    qRegisterMetaType<KitItem>("Vexmor::Model::KitItem");
    qRegisterMetaType<QList<KitItem>>("QList<Vexmor::Model::KitItem>");
    qRegisterMetaType<FlashBank>("Vexmor::Model::FlashBank");
    qRegisterMetaType<QList<FlashBank>>("QList<Vexmor::Model::FlashBank>");
    qRegisterMetaType<JtagTap>("Vexmor::Model::JtagTap");
    qRegisterMetaType<JtagTarget>("Vexmor::Model::JtagTarget");
    qRegisterMetaType<QList<JtagTarget>>("QList<Vexmor::Model::JtagTarget>");

    // Stream operators let QVariant save and load these types, as QSettings needs. The call also
    // registers the type itself, which is why the map has no separate line above.
    qRegisterMetaTypeStreamOperators<FlashBank>("Vexmor::Model::FlashBank");
    qRegisterMetaTypeStreamOperators<DeviceFlashBankMap>("Vexmor::Model::DeviceFlashBankMap");
}

} // namespace Model
} // namespace Vexmor
