#pragma once

namespace Vexmor {
namespace Model {

// Registers every record, list and enumeration of the model that crosses
// threads in queued signals or lives in the settings: the enumerations of
// vxcommontypes.h, ProbeItem, KitItem, FlashBank, JtagTap, JtagTarget and
// their lists, and the stream operators of FlashBank and of the map from
// device key to flash banks. Safe to call more than once.
void registerModelMetaTypes();

} // namespace Model
} // namespace Vexmor
