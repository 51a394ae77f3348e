#pragma once

// The simulation configuration: a JSON object with "library", "probes" and
// "events". Every probe is kept as its JSON object for the whole run; its
// state (power, voltage, firmware, open results still due) is written back
// into that object, so a configuration, a patch and a state read-out all
// share one form. The readers below assume an object that passed the checks.

#include "firmwareimage.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace Vexmor {
namespace VxBridgeSim {

struct TimedEvent
{
    qint64 atMs = 0;
    bool arrive = true;
    QString probe;   // name or serial number
};

// Whole configuration: the sections' shapes, unique probe names, and events
// that name configured probes.
bool checkConfig(const QJsonObject& root, QString* why);
// One probe object; where says where it stands, for the message.
bool checkProbe(const QJsonObject& probe, const QString& where, QString* why);

std::vector<TimedEvent> timedEvents(const QJsonObject& root);

// Library section.
std::array<unsigned, 4> libraryVersion(const QJsonObject& library);
bool creationFails(const QJsonObject& library);
// The injected result of a library-wide call, 0 when it is not made to fail.
int libraryFailure(const QJsonObject& library, const char* function);

// Probe readers.
QString probeName(const QJsonObject& probe);
QString probeSerial(const QJsonObject& probe);
bool probePresent(const QJsonObject& probe);
unsigned probeNumber(const QJsonObject& probe, const char* key, unsigned fallback);
QString probeText(const QJsonObject& probe, const char* key);
bool hasInterface(const QJsonObject& probe, const char* interface);
QString interfacesText(const QJsonObject& probe);
unsigned interfaceCount(const QJsonObject& probe);
FirmwareVersion firmwareVersion(const QJsonObject& probe);
bool firmwareRequiresUpgrade(const QJsonObject& probe);
// The text answer section.key, empty when it is not given.
QString answer(const QJsonObject& probe, const char* section, const char* key);
// A numeric field of a section, read as the probe itself would read its
// own answer: a text that is no number gives 0.
unsigned answerNumber(const QJsonObject& probe, const char* section, const char* key, unsigned fallback);
// The injected result of a call on the probe, 0 when it is not made to fail;
// id picks the entry of a per-id table.
int probeFailure(const QJsonObject& probe, const char* function, int id = -1);

// Probe writers.
void setSectionValue(QJsonObject& probe, const char* section, const char* key, const QJsonValue& value);
// Takes the next demanded open result, a number or {"throw": ...}; 0 when none is due.
QJsonValue takeOpenResult(QJsonObject& probe);

// What the call on the probe is made to throw, or what a demanded open result
// throws; undefined when nothing.
QJsonValue thrownBy(const QJsonObject& probe, const char* function);
QJsonValue thrownBy(const QJsonValue& openResult);
// Throws what is given (see above); returns when it is undefined.
void raise(const QJsonValue& what);

// Merges patch into target: objects key by key, null removes, others replace.
QJsonObject mergePatch(const QJsonObject& target, const QJsonObject& patch);

} // namespace VxBridgeSim
} // namespace Vexmor
