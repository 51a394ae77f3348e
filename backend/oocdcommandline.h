#pragma once

// OpenOCD's command line and the TCL words the back end sends: each argument
// and its quoting in one place, so that no value from a probe, a setting or a
// file name can change what OpenOCD is told.

#include <QString>
#include <QStringList>

namespace Vexmor {
namespace VxpModel {

namespace Tcl {

// The text as it must stand between TCL double quotes for OpenOCD to receive
// it unchanged: backslash, double quote, dollar sign and brackets get a
// backslash; carriage return, line feed, tab and every other control
// character, and every character beyond ASCII, are written as escapes, so
// no value can end a telnet command, start another one, drive the telnet
// line editor or lose a character to it.
QString escaped(const QString& text);
// The text as one double-quoted TCL word; empty text gives "".
QString quoted(const QString& text);
// The text bare when it is a plain word (letters, digits and "_.-:/+,"),
// otherwise quoted: an empty value is an empty quoted word, never a missing one.
QString word(const QString& text);

} // namespace Tcl

// Builds OpenOCD's argument list in order.
class OocdCommandLine
{
public:
    // A bare option such as "-g" or "-d2".
    OocdCommandLine& flag(const QString& option);
    // An option with its value as the next argument ("-s", dir; "-f", file).
    OocdCommandLine& option(const QString& option, const QString& value);
    // "-c" and a TCL command the caller has composed from Tcl:: words.
    OocdCommandLine& command(const QString& tcl);
    // "-c", "set NAME \"value\"".
    OocdCommandLine& setQuoted(const QString& name, const QString& value);
    // "-c", "set NAME value", the value as a Tcl::word.
    OocdCommandLine& setWord(const QString& name, const QString& value);
    // Arguments that arrive ready-made (a strategy's part).
    OocdCommandLine& append(const QStringList& arguments);

    const QStringList& arguments() const { return m_args; }
    // Every argument followed by one blank, for the log.
    QString toString() const;

    static const QString DashC;
    static const QString DashF;

private:
    QStringList m_args;
};

} // namespace VxpModel
} // namespace Vexmor
