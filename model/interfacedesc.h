#pragma once

#include <QString>

namespace Vexmor {
namespace Model {

// A debug interface of a probe.
struct InterfaceDesc
{
    enum Type { None = 0, SWD = 1, JTAG = 2 };

    // "SWD", "JTAG" or "None".
    QString toString() const;
    // "swd" and "jtag" in any case; any other text gives None. The name is empty.
    static InterfaceDesc fromString(const QString& text);
    static Type getType(const QString& text);

    bool operator==(const InterfaceDesc& other) const { return name == other.name && type == other.type; }
    bool operator!=(const InterfaceDesc& other) const { return !(*this == other); }

    QString name;
    Type type = None;
};

// A reset kind a probe offers.
struct ResetType
{
    enum Type { None = 0, XRES = 1, Soft = 2, PowerCycle = 3 };

    // "XRES", "Soft", "PowerCycle" or "None".
    QString toString() const;
    // In any case: "hardware" or "xres" give XRES, "soft" or "software" Soft,
    // "powercycle" PowerCycle; any other text (blanks around it included) None.
    static ResetType fromString(const QString& text);

    Type type = None;
};

} // namespace Model
} // namespace Vexmor
