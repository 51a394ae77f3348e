/*
 * Holds a target's parameters in a map and turns the storable ones into a flat list of values and
 * back. The list carries no names or markers, so writer and reader walk the same table and skip
 * parameters the target does not hold; which parameters are present decides what a position means.
 * Reading has two steps: the list is checked and converted into a separate map, and only a full
 * success reaches the target. The family constructors decide which parameters exist, so they must
 * have run before a record is read.
 */
#include "model/target.h"

#include <QDebug>
#include <QStringList>

namespace Vexmor {
namespace Model {

const QString Target::Tag = QStringLiteral("[Target]");

namespace {

enum class StoredType { Bool, UInt, Text, TextList, Int };

struct StoredParam
{
    Target::Param param;
    StoredType type;
};

// The parameters of a target that a probe settings record keeps, in record order.
const StoredParam StoredParams[] = {
    {Target::Param::ExternalMemory, StoredType::Bool},
    {Target::Param::SecurityData, StoredType::Bool},
    {Target::Param::SFlashRestriction, StoredType::UInt},
    {Target::Param::TargetAP, StoredType::Text},
    {Target::Param::ProgrammingMode, StoredType::Text},
    {Target::Param::CustomFlashloaderList, StoredType::TextList},
    {Target::Param::SelectedFlashloaderIdx, StoredType::Int},
    {Target::Param::DebugCertificate, StoredType::TextList},
    {Target::Param::DebugCertificateIdx, StoredType::Int},
};

// Brings a value to one fixed type for its parameter, so that a single text held as a list
// parameter leaves as a one-element list.
QVariant toStoredForm(const QVariant& value, StoredType type)
{
    switch (type) {
    case StoredType::Bool:
        return value.toBool();
    case StoredType::UInt:
        return value.toUInt();
    case StoredType::Text:
        return value.toString();
    case StoredType::TextList:
        return value.toStringList();
    case StoredType::Int:
        return value.toInt();
    }
    return QVariant();
}

// Signed and unsigned integers of both widths pass, while digits held as text, such as "3", are
// refused.
bool isInteger(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool hasStoredType(const QVariant& v, StoredType type)
{
    switch (type) {
    case StoredType::Bool:
        return v.userType() == QMetaType::Bool;
    case StoredType::UInt:
    case StoredType::Int:
        return isInteger(v);
    case StoredType::Text:
        return v.userType() == QMetaType::QString;
    case StoredType::TextList:
        // A single text is what the family constructors store.
        return v.userType() == QMetaType::QStringList || v.userType() == QMetaType::QString;
    }
    return false;
}

// The entry at the stored index of a choices list; empty for entry 0 (the
// default) and for an index outside the list.
QString chosenEntry(const QVariant& list, const QVariant& index)
{
    // With entries {"Default", "a.elf"}, index 1 gives "a.elf", while 0, 2 and -1 give an empty
    // text. A missing index converts to 0 and so counts as the default.
    const QStringList entries = list.toStringList();
    const int i = index.toInt();
    if (Target::isDefaultChoice(i) || i < 0 || i >= entries.size())
        return QString();
    return entries.at(i);
}

} // namespace

Target::Target(const QString& archName_, QObject* parent)
    : QObject(parent)
    , archName(archName_)
{
    // A family that hides the option overrides this afterwards in its own constructor.
    setParam(Param::ShowExternalMemoryOpt, true);
}

Target::~Target() = default;

bool Target::hasParam(Param param) const
{
    return params.contains(param);
}

QVariant Target::getParam(Param param) const
{
    return params.value(param);
}

void Target::setParam(Param param, const QVariant& value)
{
    params.insert(param, value);
}

void Target::removeParam(Param param)
{
    params.remove(param);
}

QList<QVariant>& Target::getSupportedValues(Param param)
{
    return supportedValues[param];
}

void Target::initDieFeatures(const QString& die)
{
    // Die is stored first, so a family's implementation can already read it through getParam().
    setParam(Param::Die, die);
    initDieFeaturesImpl(die);
}

void Target::initDieFeaturesImpl(const QString&) {}

bool Target::isDefaultChoice(int index)
{
    return index == 0;
}

bool Target::isProtected() const
{
    // Without a ProtectionState the text is empty, so the target counts as not protected.
    return getParam(Param::ProtectionState).toString() == QLatin1String("Protected");
}

QString Target::selectedFlashloader() const
{
    return chosenEntry(getParam(Param::CustomFlashloaderList), getParam(Param::SelectedFlashloaderIdx));
}

QString Target::selectedDebugCertificate() const
{
    return chosenEntry(getParam(Param::DebugCertificate), getParam(Param::DebugCertificateIdx));
}

QString Target::defaultFlashloaderText()
{
    return tr("Default");
}

QString Target::noDebugCertificateText()
{
    return tr("None");
}

QList<QVariant> Target::toSettingsList() const
{
    QList<QVariant> list;
    for (const StoredParam& stored : StoredParams) {
        // A parameter without a value leaves no gap: a target holding only ExternalMemory and
        // TargetAP gives two elements.
        const auto it = params.constFind(stored.param);
        if (it != params.constEnd())
            list.append(toStoredForm(it.value(), stored.type));
    }
    return list;
}

bool Target::parseSettingsList(const QList<QVariant>& list, int& index, QMap<Param, QVariant>& values) const
{
    if (index < 0)
        return false;
    // Work goes on in local copies, so a failure part-way leaves the caller's index and map as
    // they were.
    int cursor = index;
    QMap<Param, QVariant> read;
    for (const StoredParam& stored : StoredParams) {
        // Presence, not value, selects what is read. A Wrenlo target holds five stored parameters,
        // so a full part starting at index 2 ends with index 7.
        if (!hasParam(stored.param))
            continue;
        if (cursor >= list.size())
            break;
        const QVariant& element = list.at(cursor);
        if (!hasStoredType(element, stored.type))
            return false;
        read.insert(stored.param, toStoredForm(element, stored.type));
        ++cursor;
    }
    values = read;
    index = cursor;
    return true;
}

bool Target::readFromAppSettings(const QList<QVariant>& list, int& index)
{
    qDebug().noquote() << Tag << ">> readFromAppSettings()";
    QMap<Param, QVariant> values;
    const bool fits = parseSettingsList(list, index, values);
    if (fits) {
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            setParam(it.key(), it.value());
    } else {
        qWarning().noquote() << Tag << "Stored settings of" << archName << "do not fit this target; not loaded";
    }
    qDebug().noquote() << Tag << "<< readFromAppSettings()";
    return fits;
}

QSharedPointer<Target> Target::clone() const
{
    // The factory picks the family class; its defaults are then replaced whole.
    QSharedPointer<Target> copy = TargetFactory::createTarget(archName);
    // Qt containers share data until one side writes, so these assignments are cheap and later
    // edits stay separate.
    copy->params = params;
    copy->supportedValues = supportedValues;
    copy->modified = modified;
    return copy;
}

} // namespace Model
} // namespace Vexmor
