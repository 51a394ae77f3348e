/*
 * Checks a simulation configuration held as JSON and then answers questions about it, so one
 * QJsonObject serves as input, live state and read-out. The checks run first: each stops at its
 * first problem, returns false and leaves a path and a reason in *why. The readers after them
 * report nothing and fall back to defaults, so they give sensible answers for checked objects
 * only. setSectionValue and takeOpenResult write state back into the caller's probe object, and
 * thrownBy finds the configured value that raise turns into a C++ exception. The functions share
 * no mutable state beyond the objects passed to them.
 */
#include "simconfig.h"

#include <QSet>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Vexmor {
namespace VxBridgeSim {

namespace {

// onlyKeys and checkCallTable let this key through with any value, so a note can stand in the
// objects they check. Nothing reads it afterwards.
const char* const CommentKey = "comment";
const char* const ThrowKey = "throw";

// The calls a library "fail" table may name. "createVxBridge" is not among them because it takes
// true or false instead of a negative result; checkFailures handles it apart.
const char* const LibraryFailures[] = {"init", "getVersion", "setConnectCallback", "setLogCallback",
                                       "getDeviceList", "setMode"};
// Used for both the "fail" and the "throw" table of a probe, so a name added here becomes
// acceptable in both.
const char* const ProbeFailures[] = {"openDevice", "closeDevice", "getDeviceProps", "getVoltage",
                                     "setVoltage", "setPower", "upgradeFirmware"};
// Queries whose failure may be given per parameter id.
const char* const ProbeParamFailures[] = {"getPowerMonitorParam", "getPowerControlParam", "getSwdParam",
                                          "getJtagParam"};

// N is deduced from the array itself, so the loop covers every entry without a count or an end
// marker, and a plain pointer does not compile.
template<std::size_t N>
bool oneOf(const QString& key, const char* const (&names)[N])
{
    for (const char* n : names) {
        if (key == QLatin1String(n))
            return true;
    }
    return false;
}

// The result is false in every case, which lets callers write "return fail(...)" or "condition ||
// fail(...)". *why is written only here, so it keeps its old content when a check succeeds.
bool fail(QString* why, const QString& where, const QString& what)
{
    *why = where + QStringLiteral(": ") + what;
    return false;
}

// Refusing unknown keys turns a misspelt optional key into an error; otherwise it would pass
// unnoticed and the reader's default would apply.
bool onlyKeys(const QJsonObject& object, const QStringList& allowed, const QString& where, QString* why)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != QLatin1String(CommentKey) && !allowed.contains(it.key()))
            return fail(why, where, QStringLiteral("unknown key \"%1\"").arg(it.key()));
    }
    return true;
}

// An unsigned number: a JSON integer, or a text in decimal or with "0x" in hex.
bool readUnsigned(const QJsonValue& value, quint64 max, quint64* out)
{
    // JSON numbers arrive as doubles, so range and wholeness are tested before the cast. With a
    // max of 65535, 65535 passes, 65536 and -1 fail on range and 1.5 fails on floor. *out is
    // written only on success, so a caller's initial value survives a refusal.
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d < 0 || d > double(max) || std::floor(d) != d)
            return false;
        *out = quint64(d);
        return true;
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // The base is given explicitly, so a leading zero does not mean octal: "010" is 10, while
        // "0x1F" loses its prefix and becomes 31. An empty text, or "0x" with nothing behind it,
        // leaves ok false.
        const quint64 v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                              ? text.mid(2).toULongLong(&ok, 16)
                              : text.toULongLong(&ok, 10);
        if (!ok || v > max)
            return false;
        *out = v;
        return true;
    }
    return false;
}

// An absent key passes, so a required key needs its own contains() test first. An explicit null is
// not undefined and is refused. The value itself is dropped; readers parse it again later.
bool checkUnsigned(const QJsonObject& object, const char* key, quint64 max, const QString& where, QString* why)
{
    const QJsonValue v = object.value(QLatin1String(key));
    quint64 ignored = 0;
    if (!v.isUndefined() && !readUnsigned(v, max, &ignored))
        return fail(why, where + QLatin1Char('.') + QLatin1String(key),
                    QStringLiteral("expected a number from 0 to %1").arg(max));
    return true;
}

// As in checkUnsigned, an absent key passes but an explicit null does not, because null has a type
// of its own.
bool checkType(const QJsonObject& object, const char* key, QJsonValue::Type type, const char* expected,
               const QString& where, QString* why)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isUndefined() && v.type() != type)
        return fail(why, where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("expected %1").arg(QLatin1String(expected)));
    return true;
}

// Accepts just the forms answerText can turn into text. Null, objects, lists within lists and
// true/false inside a list are refused; an empty list is accepted and gives an empty text.
bool isTextAnswer(const QJsonValue& v)
{
    if (v.isString() || v.isBool() || v.isDouble())
        return true;
    if (!v.isArray())
        return false;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString() && !e.isDouble())
            return false;
    }
    return true;
}

QString numberText(double d)
{
    // QString::number on a double keeps six significant digits by default, so 1800000 would become
    // "1.8e+06" and later fail to parse as an integer. Whole values under this bound go through
    // qint64 instead; the bound lies below 2^53, so the cast is exact.
    if (std::floor(d) == d && std::fabs(d) < 9.0e15)
        return QString::number(qint64(d));
    return QString::number(d);
}

// A list is joined with commas and no spaces: [1800, 3300, "x"] gives "1800,3300,x". A value of no
// handled type has an empty toArray() and so gives an empty text.
QString answerText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble())
        return numberText(v.toDouble());
    QStringList parts;
    for (const QJsonValue& e : v.toArray())
        parts << (e.isString() ? e.toString() : numberText(e.toDouble()));
    return parts.join(QLatin1Char(','));
}

// A section of text answers (and the numbers among them) with its known keys.
bool checkSection(const QJsonObject& probe, const char* section, const QStringList& textKeys,
                  const QStringList& numberKeys, const QString& where, QString* why)
{
    // An absent section is fine, because section() later hands the readers an empty object in its
    // place.
    const QJsonValue v = probe.value(QLatin1String(section));
    if (v.isUndefined())
        return true;
    const QString here = where + QLatin1Char('.') + QLatin1String(section);
    if (!v.isObject())
        return fail(why, here, QStringLiteral("expected an object"));
    const QJsonObject o = v.toObject();
    // The two lists are joined for the key test, so a key must be in one of them to be accepted;
    // which one decides whether it is checked as a text answer or as a number.
    if (!onlyKeys(o, textKeys + numberKeys, here, why))
        return false;
    for (const QString& k : textKeys) {
        if (o.contains(k) && !isTextAnswer(o.value(k)))
            return fail(why, here + QLatin1Char('.') + k,
                        QStringLiteral("expected a text, number, true/false or a list of texts and numbers"));
    }
    for (const QString& k : numberKeys) {
        // The temporary from toLatin1() lives until the end of the full expression, so the pointer
        // stays valid for the whole call.
        if (!checkUnsigned(o, k.toLatin1().constData(), std::numeric_limits<quint32>::max(), here, why))
            return false;
    }
    return true;
}

// A table keyed by call name: absent is fine, anything but an object is
// refused, comments are skipped; check(key, value, where) judges each entry.
template<typename Check>
bool checkCallTable(const QJsonValue& value, const QString& where, QString* why, Check check)
{
    // The callback gets the path with the key already appended and must fill *why itself before it
    // returns false; this function only passes that false on.
    if (value.isUndefined())
        return true;
    if (!value.isObject())
        return fail(why, where, QStringLiteral("expected an object"));
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() != QLatin1String(CommentKey) && !check(it.key(), it.value(), where + QLatin1Char('.') + it.key()))
            return false;
    }
    return true;
}

// The library flag selects the table of names and whether the boolean "createVxBridge" is allowed.
// Only a probe's table may give results per parameter id.
bool checkFailures(const QJsonValue& value, bool library, const QString& where, QString* why)
{
    return checkCallTable(value, where, why, [library, why](const QString& key, const QJsonValue& v, const QString& here) {
        if (library && key == QLatin1String("createVxBridge"))
            return v.isBool() || fail(why, here, QStringLiteral("expected true or false"));
        const bool perId = !library && oneOf(key, ProbeParamFailures);
        if (!perId && !(library ? oneOf(key, LibraryFailures) : oneOf(key, ProbeFailures)))
            return fail(why, here, QStringLiteral("no such call can be made to fail here"));
        // A failure must be a whole negative int. Zero is refused because the readers use 0 for
        // "not made to fail", and a fraction such as -1.5 is refused because toInt(0) would read
        // it as 0 and the failure would vanish.
        auto negative = [](const QJsonValue& r) {
            return r.isDouble() && r.toDouble() < 0 && std::floor(r.toDouble()) == r.toDouble()
                   && r.toDouble() >= std::numeric_limits<int>::min();
        };
        if (negative(v))
            return true;
        // The second form maps ids to results, as in {"3": -5}. Each key must parse as an int, so
        // a "comment" entry is refused at this level.
        if (perId && v.isObject()) {
            const QJsonObject ids = v.toObject();
            for (auto id = ids.begin(); id != ids.end(); ++id) {
                bool ok = false;
                id.key().toInt(&ok);
                if (!ok || !negative(id.value()))
                    return fail(why, here + QLatin1Char('.') + id.key(),
                                QStringLiteral("expected a parameter id mapped to a negative result"));
            }
            return true;
        }
        return fail(why, here, perId ? QStringLiteral("expected a negative result or an object of ids")
                                     : QStringLiteral("expected a negative result"));
    });
}

// What a call is made to throw: a text (a std::runtime_error with it) or an
// integer (an exception that is no std::exception).
bool isThrown(const QJsonValue& v)
{
    // The range is the same on both sides of zero, up to 2147483647, so the cast to int in raise
    // cannot overflow. True/false, null, lists and objects are refused.
    return v.isString()
           || (v.isDouble() && std::floor(v.toDouble()) == v.toDouble()
               && std::fabs(v.toDouble()) <= std::numeric_limits<int>::max());
}

// Library calls are not in the two name tables used here, so only calls on a probe can be made to
// throw.
bool checkThrows(const QJsonValue& value, const QString& where, QString* why)
{
    return checkCallTable(value, where, why, [why](const QString& key, const QJsonValue& v, const QString& here) {
        if (!oneOf(key, ProbeFailures) && !oneOf(key, ProbeParamFailures))
            return fail(why, here, QStringLiteral("no such call can be made to throw here"));
        return isThrown(v) || fail(why, here, QStringLiteral("expected a text or an integer"));
    });
}

bool checkVersion(const QJsonValue& v, int parts, const QString& where, QString* why)
{
    QStringList items;
    if (v.isString()) {
        items = v.toString().split(QLatin1Char('.'));
    } else if (v.isArray()) {
        // A list entry that is no number becomes "x", which the toUInt loop below refuses; lists
        // and texts thus share one test. A number inside quotes in a list is refused the same way.
        for (const QJsonValue& e : v.toArray())
            items << (e.isDouble() ? numberText(e.toDouble()) : QStringLiteral("x"));
    } else {
        return fail(why, where, QStringLiteral("expected a version text or list"));
    }
    // The count is exact: with parts at 4, "3.1.0" splits into three items and fails. "1..2"
    // splits into three items with an empty one in the middle, so it passes for three parts here
    // and fails in the loop.
    if (items.size() != parts)
        return fail(why, where, QStringLiteral("expected %1 numbers").arg(parts));
    for (const QString& item : items) {
        bool ok = false;
        item.toUInt(&ok);
        if (!ok)
            return fail(why, where, QStringLiteral("\"%1\" is not an unsigned number").arg(item));
    }
    return true;
}

// An undefined value is no string and has an empty toArray(), so the result is an empty vector.
// Callers must test the size before they index it.
std::vector<unsigned> versionNumbers(const QJsonValue& v)
{
    std::vector<unsigned> out;
    if (v.isString()) {
        for (const QString& item : v.toString().split(QLatin1Char('.')))
            out.push_back(item.toUInt());
    } else {
        for (const QJsonValue& e : v.toArray())
            out.push_back(unsigned(e.toDouble()));
    }
    return out;
}

// Gives an empty object when the section is absent or is no object, so a chained value() yields
// undefined without a test at each step. The result is a copy; changing it does not change the
// probe.
QJsonObject section(const QJsonObject& probe, const char* name)
{
    return probe.value(QLatin1String(name)).toObject();
}

bool matchesProbe(const QJsonObject& probe, const QString& id)
{
    // The test for an empty serial keeps a probe without one from matching an empty id.
    return probeName(probe) == id || (!probeSerial(probe).isEmpty() && probeSerial(probe) == id);
}

} // namespace

bool checkProbe(const QJsonObject& p, const QString& where, QString* why)
{
    // The complete set of keys a probe may carry. A new reader for another top-level key needs its
    // name here too, or checkProbe refuses every configuration that uses it.
    static const QStringList keys = {
        QStringLiteral("name"), QStringLiteral("display_name"), QStringLiteral("product"),
        QStringLiteral("vid"), QStringLiteral("pid"), QStringLiteral("serial"), QStringLiteral("usb_location"),
        QStringLiteral("extra_text1"), QStringLiteral("extra_text2"), QStringLiteral("baud_rate"),
        QStringLiteral("present"), QStringLiteral("hw_id"), QStringLiteral("firmware"),
        QStringLiteral("interfaces"), QStringLiteral("interface_count"), QStringLiteral("swd"),
        QStringLiteral("jtag"), QStringLiteral("power_monitor"), QStringLiteral("power_control"),
        QStringLiteral("target_mv"), QStringLiteral("open_results"), QStringLiteral("fail"),
        QStringLiteral("throw"), QStringLiteral("upgrade_ms")};
    if (!onlyKeys(p, keys, where, why))
        return false;
    // The name comes first because events, duplicate detection and lookups all identify a probe by
    // it; it must not be empty.
    if (!p.value(QLatin1String("name")).isString() || p.value(QLatin1String("name")).toString().isEmpty())
        return fail(why, where + QStringLiteral(".name"), QStringLiteral("a non-empty text is required"));
    for (const char* k : {"vid", "pid"}) {
        // Presence is tested apart because checkUnsigned accepts an absent key.
        if (!p.contains(QLatin1String(k)))
            return fail(why, where + QLatin1Char('.') + QLatin1String(k), QStringLiteral("required"));
        if (!checkUnsigned(p, k, 0xFFFF, where, why))
            return false;
    }
    for (const char* k : {"display_name", "product", "serial", "usb_location", "extra_text1", "extra_text2"}) {
        if (!checkType(p, k, QJsonValue::String, "a text", where, why))
            return false;
    }
    // The chain stops at the first failure, so *why describes one problem, the first in this
    // order.
    if (!checkType(p, "present", QJsonValue::Bool, "true or false", where, why)
        || !checkUnsigned(p, "baud_rate", std::numeric_limits<quint32>::max(), where, why)
        || !checkUnsigned(p, "hw_id", std::numeric_limits<quint32>::max(), where, why)
        || !checkUnsigned(p, "interface_count", 255, where, why)
        || !checkUnsigned(p, "target_mv", std::numeric_limits<quint32>::max(), where, why)
        || !checkUnsigned(p, "upgrade_ms", 600000, where, why))
        return false;

    const QJsonValue fw = p.value(QLatin1String("firmware"));
    if (!fw.isUndefined()) {
        const QString here = where + QStringLiteral(".firmware");
        if (!fw.isObject())
            return fail(why, here, QStringLiteral("expected an object"));
        const QJsonObject f = fw.toObject();
        if (!onlyKeys(f, {QStringLiteral("version"), QStringLiteral("requires_upgrade")}, here, why)
            || !checkType(f, "requires_upgrade", QJsonValue::Bool, "true or false", here, why))
            return false;
        if (f.contains(QLatin1String("version"))
            && !checkVersion(f.value(QLatin1String("version")), 3, here + QStringLiteral(".version"), why))
            return false;
    }

    const QJsonValue ifaces = p.value(QLatin1String("interfaces"));
    if (!ifaces.isUndefined()) {
        bool ok = ifaces.isArray();
        // toArray() on anything but a list is empty, so the loop then does not run and ok keeps
        // the false from isArray(). The check of open_results below works the same way.
        for (const QJsonValue& e : ifaces.toArray())
            ok = ok && e.isString();
        if (!ok)
            return fail(why, where + QStringLiteral(".interfaces"), QStringLiteral("expected a list of texts"));
    }

    const QStringList clockKeys = {QStringLiteral("clocks"), QStringLiteral("reset_types")};
    // The first list of each section takes free-form answers, the second plain numbers. So
    // "min_mv" may be a text that is no number, to imitate such an answer, while "default_mv" must
    // be a real unsigned number.
    if (!checkSection(p, "swd", clockKeys, {}, where, why) || !checkSection(p, "jtag", clockKeys, {}, where, why)
        || !checkSection(p, "power_monitor", {QStringLiteral("can_measure")}, {QStringLiteral("voltage_mv")},
                         where, why)
        || !checkSection(p, "power_control",
                         {QStringLiteral("voltage_control"), QStringLiteral("continuous"),
                          QStringLiteral("min_mv"), QStringLiteral("max_mv"), QStringLiteral("discrete_mv"),
                          QStringLiteral("last_set_mv"), QStringLiteral("powered")},
                         {QStringLiteral("default_mv")}, where, why))
        return false;

    const QJsonValue opens = p.value(QLatin1String("open_results"));
    if (!opens.isUndefined()) {
        bool ok = opens.isArray();
        for (const QJsonValue& e : opens.toArray()) {
            // The object must hold the throw entry and nothing else, so even a "comment" beside it
            // is refused.
            const bool thrown = e.isObject() && e.toObject().size() == 1 && isThrown(e.toObject().value(ThrowKey));
            ok = ok
                 && (thrown
                     || (e.isDouble() && e.toDouble() <= 0 && std::floor(e.toDouble()) == e.toDouble()
                         && e.toDouble() >= std::numeric_limits<int>::min()));
        }
        if (!ok)
            return fail(why, where + QStringLiteral(".open_results"),
                        QStringLiteral("expected a list of results, 0 or negative, or {\"throw\": ...}"));
    }
    return checkFailures(p.value(QLatin1String("fail")), false, where + QStringLiteral(".fail"), why)
           && checkThrows(p.value(QLatin1String(ThrowKey)), where + QLatin1Char('.') + QLatin1String(ThrowKey), why);
}

// Probes are checked before events, since each event must name one of them. All three sections are
// optional, so an empty object is a valid configuration.
bool checkConfig(const QJsonObject& root, QString* why)
{
    if (!onlyKeys(root, {QStringLiteral("library"), QStringLiteral("probes"), QStringLiteral("events")},
                  QStringLiteral("configuration"), why))
        return false;

    const QJsonValue lib = root.value(QLatin1String("library"));
    if (!lib.isUndefined()) {
        if (!lib.isObject())
            return fail(why, QStringLiteral("library"), QStringLiteral("expected an object"));
        const QJsonObject l = lib.toObject();
        if (!onlyKeys(l, {QStringLiteral("version"), QStringLiteral("fail")}, QStringLiteral("library"), why))
            return false;
        if (l.contains(QLatin1String("version"))
            && !checkVersion(l.value(QLatin1String("version")), 4, QStringLiteral("library.version"), why))
            return false;
        if (!checkFailures(l.value(QLatin1String("fail")), true, QStringLiteral("library.fail"), why))
            return false;
    }

    const QJsonValue probes = root.value(QLatin1String("probes"));
    if (!probes.isUndefined() && !probes.isArray())
        return fail(why, QStringLiteral("probes"), QStringLiteral("expected a list"));
    QSet<QString> names;
    const QJsonArray list = probes.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QString where = QStringLiteral("probes[%1]").arg(i);
        if (!list.at(i).isObject())
            return fail(why, where, QStringLiteral("expected an object"));
        const QJsonObject p = list.at(i).toObject();
        if (!checkProbe(p, where, why))
            return false;
        // Names are compared after checkProbe has passed, so the name is known to be a non-empty
        // text.
        if (names.contains(probeName(p)))
            return fail(why, where + QStringLiteral(".name"),
                        QStringLiteral("\"%1\" is used twice").arg(probeName(p)));
        names.insert(probeName(p));
    }

    const QJsonValue events = root.value(QLatin1String("events"));
    if (!events.isUndefined() && !events.isArray())
        return fail(why, QStringLiteral("events"), QStringLiteral("expected a list"));
    const QJsonArray ev = events.toArray();
    for (int i = 0; i < ev.size(); ++i) {
        const QString where = QStringLiteral("events[%1]").arg(i);
        if (!ev.at(i).isObject())
            return fail(why, where, QStringLiteral("expected an object"));
        const QJsonObject e = ev.at(i).toObject();
        if (!onlyKeys(e, {QStringLiteral("at_ms"), QStringLiteral("arrive"), QStringLiteral("remove")}, where, why))
            return false;
        if (!e.contains(QLatin1String("at_ms")))
            return fail(why, where + QStringLiteral(".at_ms"), QStringLiteral("required"));
        // The upper limit is 86400000 ms, or 24 hours. timedEvents reads with the same limit, and
        // the two must be changed together.
        if (!checkUnsigned(e, "at_ms", 86400000, where, why))
            return false;
        const bool arrive = e.contains(QLatin1String("arrive"));
        // Both sides are booleans, so equality catches two cases at once: both keys given and
        // neither given.
        if (arrive == e.contains(QLatin1String("remove")))
            return fail(why, where, QStringLiteral("give exactly one of \"arrive\" and \"remove\""));
        const QJsonValue target = e.value(QLatin1String(arrive ? "arrive" : "remove"));
        bool known = false;
        // A target that is no text turns into an empty id, which no checked probe matches. Either
        // the name or the serial number will do.
        for (const QJsonValue& p : list)
            known = known || matchesProbe(p.toObject(), target.toString());
        if (!target.isString() || !known)
            return fail(why, where, QStringLiteral("names no configured probe"));
    }
    return true;
}

// Events keep the order of the list; they are not sorted by time here.
std::vector<TimedEvent> timedEvents(const QJsonObject& root)
{
    std::vector<TimedEvent> out;
    for (const QJsonValue& v : root.value(QLatin1String("events")).toArray()) {
        const QJsonObject e = v.toObject();
        TimedEvent t;
        quint64 at = 0;
        readUnsigned(e.value(QLatin1String("at_ms")), 86400000, &at);
        t.atMs = qint64(at);
        t.arrive = e.contains(QLatin1String("arrive"));
        t.probe = e.value(QLatin1String(t.arrive ? "arrive" : "remove")).toString();
        out.push_back(t);
    }
    return out;
}

std::array<unsigned, 4> libraryVersion(const QJsonObject& library)
{
    std::array<unsigned, 4> out = {3, 1, 0, 42};
    const QJsonValue v = library.value(QLatin1String("version"));
    if (!v.isUndefined()) {
        const std::vector<unsigned> n = versionNumbers(v);
        for (std::size_t i = 0; i < out.size() && i < n.size(); ++i)
            out[i] = n[i];
    }
    return out;
}

// Takes the library section, not the whole configuration. An absent table or entry gives false, so
// creation succeeds by default.
bool creationFails(const QJsonObject& library)
{
    return section(library, "fail").value(QLatin1String("createVxBridge")).toBool();
}

int libraryFailure(const QJsonObject& library, const char* function)
{
    return section(library, "fail").value(QLatin1String(function)).toInt(0);
}

QString probeName(const QJsonObject& probe)
{
    return probe.value(QLatin1String("name")).toString();
}

QString probeSerial(const QJsonObject& probe)
{
    return probe.value(QLatin1String("serial")).toString();
}

bool probePresent(const QJsonObject& probe)
{
    // A probe that says nothing about presence counts as plugged in.
    return probe.value(QLatin1String("present")).toBool(true);
}

// Reads the same forms the checks accept, so a vid of "0x1A2B" gives 6699. The fallback covers an
// absent key as well as a value that is no unsigned number.
unsigned probeNumber(const QJsonObject& probe, const char* key, unsigned fallback)
{
    quint64 v = 0;
    return readUnsigned(probe.value(QLatin1String(key)), std::numeric_limits<quint32>::max(), &v) ? unsigned(v)
                                                                                                  : fallback;
}

QString probeText(const QJsonObject& probe, const char* key)
{
    return probe.value(QLatin1String(key)).toString();
}

// The comparison is exact, including upper and lower case.
bool hasInterface(const QJsonObject& probe, const char* interface)
{
    return probe.value(QLatin1String("interfaces")).toArray().contains(QJsonValue(QLatin1String(interface)));
}

QString interfacesText(const QJsonObject& probe)
{
    return answerText(probe.value(QLatin1String("interfaces")).toArray());
}

// An explicit "interface_count" wins even when it differs from the list, so the two can disagree
// on purpose. Without it, a list of two names gives 2.
unsigned interfaceCount(const QJsonObject& probe)
{
    return probeNumber(probe, "interface_count",
                       unsigned(probe.value(QLatin1String("interfaces")).toArray().size()));
}

FirmwareVersion firmwareVersion(const QJsonObject& probe)
{
    FirmwareVersion v;
    const std::vector<unsigned> n = versionNumbers(section(probe, "firmware").value(QLatin1String("version")));
    // Without a configured version the vector is empty, and v keeps the values it was constructed
    // with.
    if (n.size() == 3) {
        v.major = n[0];
        v.minor = n[1];
        v.build = n[2];
    }
    return v;
}

bool firmwareRequiresUpgrade(const QJsonObject& probe)
{
    return section(probe, "firmware").value(QLatin1String("requires_upgrade")).toBool(false);
}

// An absent key and a key with an empty text both come back as an empty text.
QString answer(const QJsonObject& probe, const char* sectionName, const char* key)
{
    const QJsonValue v = section(probe, sectionName).value(QLatin1String(key));
    return v.isUndefined() ? QString() : answerText(v);
}

unsigned answerNumber(const QJsonObject& probe, const char* sectionName, const char* key, unsigned fallback)
{
    const QJsonValue v = section(probe, sectionName).value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    // The value goes through its text form, so the fallback applies only when the key is absent.
    // 3300 and "3300" give 3300, but "0x10", true and the list [1800, 3300] give 0; unlike
    // probeNumber, this does not read hex.
    return answerText(v).toUInt();
}

int probeFailure(const QJsonObject& probe, const char* function, int id)
{
    const QJsonValue v = section(probe, "fail").value(QLatin1String(function));
    // With {"3": -5}, id 3 gives -5 and id 4 gives 0. A plain number applies to every id, and the
    // default id of -1 serves calls that have none.
    if (v.isObject())
        return v.toObject().value(QString::number(id)).toInt(0);
    return v.toInt(0);
}

void setSectionValue(QJsonObject& probe, const char* sectionName, const char* key, const QJsonValue& value)
{
    // section() returns a copy, so the changed section must be inserted into the probe again or
    // the write is lost. A missing section is created on the way.
    QJsonObject s = section(probe, sectionName);
    s.insert(QLatin1String(key), value);
    probe.insert(QLatin1String(sectionName), s);
}

QJsonValue takeOpenResult(QJsonObject& probe)
{
    // Results are taken from the front and the shortened list is stored back, so each is used once
    // and a state read-out shows those still due. [-3, 0] gives -3, then 0, and then 0 for every
    // later open.
    QJsonArray due = probe.value(QLatin1String("open_results")).toArray();
    if (due.isEmpty())
        return 0;
    const QJsonValue result = due.first();
    due.removeFirst();
    probe.insert(QLatin1String("open_results"), due);
    return result;
}

QJsonValue thrownBy(const QJsonObject& probe, const char* function)
{
    return section(probe, ThrowKey).value(QLatin1String(function));
}

// A plain numeric result has an empty toObject(), so the lookup yields undefined and raise does
// nothing with it.
QJsonValue thrownBy(const QJsonValue& openResult)
{
    return openResult.toObject().value(QLatin1String(ThrowKey));
}

// A number is thrown as a bare int, which a handler for std::exception does not catch; callers can
// thus be tested against both kinds.
void raise(const QJsonValue& what)
{
    if (what.isString())
        throw std::runtime_error(what.toString().toStdString());
    if (what.isDouble())
        throw int(what.toDouble());
}

// Works on a copy, so target stays as it was and a caller can check the result before storing it.
// Patching {"a": {"x": 1, "y": 2}} with {"a": {"x": null, "y": 5}} gives {"a": {"y": 5}}. Lists
// are replaced whole, not joined.
QJsonObject mergePatch(const QJsonObject& target, const QJsonObject& patch)
{
    QJsonObject out = target;
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (it.value().isNull()) {
            out.remove(it.key());
        } else if (it.value().isObject() && out.value(it.key()).isObject()) {
            out.insert(it.key(), mergePatch(out.value(it.key()).toObject(), it.value().toObject()));
        } else {
            out.insert(it.key(), it.value());
        }
    }
    return out;
}

} // namespace VxBridgeSim
} // namespace Vexmor
