/*
 * Cuts the telnet byte stream into lines and sorts them by what the session must do with them.
 * Bytes gather in one buffer, where one index marks the start of the unreturned text and another
 * marks where the search for a line end resumes. Lines come out raw, with a note of whether a
 * prompt stood before them; cleaning and classifying are separate, stateless steps for the caller.
 */
#include "backend/oocdtelnetlines.h"

#include "backend/oocdtelnetcommand.h"

#include <QRegularExpression>

#include <limits>

namespace Vexmor {
namespace VxpModel {

void TelnetLineCutter::append(const QByteArray& bytes)
{
    // Drop what was handed out once it is at least half the buffer: each byte
    // is moved at most about once more.
    if (m_read > 0 && m_read >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_read);
        // Both indexes count from the buffer's start, so they shift together: with 100 bytes held
        // and 60 handed out, a scan at 100 moves to 40.
        m_scan -= m_read;
        m_read = 0;
    }
    m_buffer.append(bytes);
}

bool TelnetLineCutter::next(QByteArray& line, bool& after_prompt)
{
    const int cr = m_buffer.indexOf('\r', m_scan);
    if (cr < 0) {
        // The unfinished line stays buffered, and the next call searches only bytes appended
        // since.
        m_scan = m_buffer.size();
        return false;
    }
    line = m_buffer.mid(m_read, cr - m_read);
    if (line.contains('\0'))
        line.replace('\0', QByteArray());
    // Lines are cut at '\r', so the '\n' of a "\r\n" pair opens the next line and must be skipped
    // to find the prompt.
    int start = 0;
    while (start < line.size() && line.at(start) == '\n')
        ++start;
    after_prompt = line.size() - start >= 2 && line.at(start) == '>' && line.at(start + 1) == ' ';
    m_read = cr + 1;
    m_scan = m_read;
    return true;
}

bool TelnetLineCutter::atPrompt() const
{
    int i = m_read;
    while (i < m_buffer.size() && (m_buffer.at(i) == '\n' || m_buffer.at(i) == '\0'))
        ++i;
    // True only while nothing follows the prompt; once an echo joins it, next() reports the prompt
    // through after_prompt instead.
    return m_buffer.size() - i == 2 && m_buffer.at(i) == '>' && m_buffer.at(i + 1) == ' ';
}

void TelnetLineCutter::clear()
{
    m_buffer.clear();
    m_read = 0;
    m_scan = 0;
}

namespace OocdLine {

QString clean(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\b') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        // Removed anywhere in the line, not just at its start, so text compared with a cleaned
        // line must be cleaned too.
        if (c == QLatin1Char('>') && i + 1 < n && text.at(i + 1) == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

QString clean(const QByteArray& raw)
{
    return clean(QString::fromUtf8(raw));
}

Kind classify(const QString& line, uint* millivolts)
{
    static const QRegularExpression ToBeFilteredExpr(QStringLiteral("^(1|0|TCK = \\d TDI = \\d TDO = \\d.+)$"));
    static const QRegularExpression VTargetExpr(QStringLiteral("^VTarget = (\\d+\\.\\d+) V"));

    if (line.isEmpty())
        return Kind::Empty;
    if (line.startsWith(QLatin1String("vxp_led_control")) || line.startsWith(QLatin1String("vxp_get_voltage")) ||
        OocdTelnetCommand::isPieceLine(line))
        return Kind::OwnEcho;
    if (line == QLatin1String("1") || line == QLatin1String("0"))
        return Kind::Filtered;
    if (line.startsWith(QLatin1String("TCK = ")) && ToBeFilteredExpr.match(line).hasMatch())
        return Kind::Filtered;
    // A line that starts this way but has no decimal reading falls through to Other, leaving
    // millivolts untouched.
    if (line.startsWith(QLatin1String("VTarget = "))) {
        const QRegularExpressionMatch volts = VTargetExpr.match(line);
        if (volts.hasMatch()) {
            if (millivolts) {
                const double mv = volts.capturedRef(1).toDouble() * 1000.0;
                // Converting a double beyond uint's range is undefined, so it is capped; "1.5"
                // gives 1500.
                constexpr double most = double(std::numeric_limits<uint>::max());
                *millivolts = mv >= most ? std::numeric_limits<uint>::max() : uint(mv);
            }
            return Kind::Voltage;
        }
    }
    return Kind::Other;
}

} // namespace OocdLine

} // namespace VxpModel
} // namespace Vexmor
