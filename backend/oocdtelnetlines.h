#pragma once

// OpenOCD's telnet output as the worker reads it: bytes cut into lines at
// carriage returns, each line cleaned of line feeds, backspaces and prompts,
// then sorted into what the worker keeps back and what it routes on.

#include <QByteArray>
#include <QString>

namespace Vexmor {
namespace VxpModel {

// Collects received bytes and hands out complete lines. Every byte is looked
// at a bounded number of times however the data is split, and consumed bytes
// are dropped in one move per batch, so the cost is linear in the output.
class TelnetLineCutter
{
public:
    void append(const QByteArray& bytes);
    // The next line (the bytes before a carriage return, zero bytes removed),
    // and whether OpenOCD's prompt "> " stood in front of it: the command
    // before it had ended. False when no complete line is left.
    bool next(QByteArray& line, bool& after_prompt);
    // What is left after the last complete line is OpenOCD's prompt alone.
    bool atPrompt() const;
    void clear();
    // Bytes received and not yet handed out.
    int pending() const { return m_buffer.size() - m_read; }

private:
    QByteArray m_buffer;
    int m_read = 0;  // start of the bytes not handed out
    int m_scan = 0;  // where the search for the next carriage return goes on
};

namespace OocdLine {

enum class Kind {
    Empty,     // nothing left after cleaning
    OwnEcho,   // the echo of the worker's LED or voltage command, or of a piece of a long command
    Filtered,  // a bare "1" or "0", or a JTAG pin-state line
    Voltage,   // "VTarget = <volts> V"
    Other,     // for the strategy
};

// The line decoded as UTF-8 with every backspace, carriage return and line
// feed, and every "> ", removed.
QString clean(const QByteArray& raw);
QString clean(const QString& text);
// What the line is; for a voltage report also its millivolts (the volts
// times 1000, truncated, and at most the largest unsigned value).
Kind classify(const QString& line, uint* millivolts = nullptr);

} // namespace OocdLine

} // namespace VxpModel
} // namespace Vexmor
