/*
 * Turns values into TCL words and collects OpenOCD's arguments as a flat list of strings. Text
 * goes through escaped(), which quoted() wraps in double quotes and word() falls back on when the
 * bare text will not do. The two set builders feed that result to command(), and each builder
 * returns the object so that calls chain in argument order.
 */
#include "backend/oocdcommandline.h"

namespace Vexmor {
namespace VxpModel {

const QString OocdCommandLine::DashC = QStringLiteral("-c");
const QString OocdCommandLine::DashF = QStringLiteral("-f");

namespace Tcl {

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const uint u : text.toUcs4()) {
        switch (u) {
        case '\\':
        case '"':
        case '$':
        case '[':
        case ']':
            out += QLatin1Char('\\');
            out += QChar(u);
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (u < 0x20 || u == 0x7f)
                out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
            // OpenOCD's telnet line editor drops every byte that is not
            // printable ASCII, so other characters travel as escapes that
            // TCL turns back into them.
            else if (u > 0xffff)
                out += QStringLiteral("\\U%1").arg(u, 8, 16, QLatin1Char('0'));
            else if (u > 0x7e)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += QChar(u);
        }
    }
    return out;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + escaped(text) + QLatin1Char('"');
}

QString word(const QString& text)
{
    // The loop below finds nothing to reject in empty text and would return it bare, so the word
    // would vanish from the command.
    if (text.isEmpty())
        return quoted(text);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                           u == '.' || u == '-' || u == ':' || u == '/' || u == '+' || u == ',';
        if (!plain)
            return quoted(text);
    }
    return text;
}

} // namespace Tcl

OocdCommandLine& OocdCommandLine::flag(const QString& option)
{
    m_args << option;
    return *this;
}

OocdCommandLine& OocdCommandLine::option(const QString& option, const QString& value)
{
    m_args << option << value;
    return *this;
}

OocdCommandLine& OocdCommandLine::command(const QString& tcl)
{
    m_args << DashC << tcl;
    return *this;
}

OocdCommandLine& OocdCommandLine::setQuoted(const QString& name, const QString& value)
{
    // Both places are filled by a single arg() call, so a "%1" or "%2" inside the value is kept as
    // text; chained calls could replace it.
    return command(QStringLiteral("set %1 %2").arg(name, Tcl::quoted(value)));
}

OocdCommandLine& OocdCommandLine::setWord(const QString& name, const QString& value)
{
    return command(QStringLiteral("set %1 %2").arg(name, Tcl::word(value)));
}

OocdCommandLine& OocdCommandLine::append(const QStringList& arguments)
{
    m_args << arguments;
    return *this;
}

QString OocdCommandLine::toString() const
{
    QString out;
    for (const QString& arg : m_args) {
        out += arg;
        out += QLatin1Char(' ');
    }
    return out;
}

} // namespace VxpModel
} // namespace Vexmor
