#include "backend/oocdtelnetcommand.h"

#include <QVector>

#include <algorithm>

namespace Vexmor {
namespace VxpModel {

namespace OocdTelnetCommand {

namespace {

const QLatin1String VariablePrefix("vxp_long_word");
const QLatin1String SetPrefix("set vxp_long_word");
const QLatin1String AppendPrefix("append vxp_long_word");
// A piece line ends with an empty command, so that OpenOCD prints nothing
// for it (a plain "set" would print the value it assigns).
const QLatin1String PieceEnd("\";list\n");

int utf8Size(const QString& text)
{
    return text.toUtf8().size();
}

// A double-quoted word: the positions of its opening and closing quotes.
struct QuotedWord
{
    int open = 0;
    int close = 0;
    int length() const { return close - open - 1; }
};

bool isHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The length of the escape sequence at `at` (a backslash): the backslash and
// the character after it, with the hexadecimal digits of \x, \u and \U.
int escapeLength(const QString& text, int at)
{
    if (at + 1 >= text.size())
        return 1;
    int digits = 0;
    switch (text.at(at + 1).unicode()) {
    case 'x':
        digits = 2;
        break;
    case 'u':
        digits = 4;
        break;
    case 'U':
        digits = 8;
        break;
    default:
        return 2;
    }
    int n = 2;
    while (digits-- > 0 && at + n < text.size() && isHexDigit(text.at(at + n)))
        ++n;
    return n;
}

// The double-quoted words of the command, in order; false when a quote is
// not closed.
bool findQuotedWords(const QString& cmd, QVector<QuotedWord>& words)
{
    int i = 0;
    while (i < cmd.size()) {
        const QChar c = cmd.at(i);
        if (c == QLatin1Char('\\')) {
            i += escapeLength(cmd, i);
            continue;
        }
        if (c != QLatin1Char('"')) {
            ++i;
            continue;
        }
        QuotedWord word;
        word.open = i++;
        while (i < cmd.size() && cmd.at(i) != QLatin1Char('"'))
            i += cmd.at(i) == QLatin1Char('\\') ? escapeLength(cmd, i) : 1;
        if (i >= cmd.size())
            return false;
        word.close = i++;
        words.append(word);
    }
    return true;
}

// The word's text cut into pieces of at most `budget` UTF-8 bytes, never
// inside an escape sequence or a surrogate pair.
QStringList pieces(const QString& text, int budget)
{
    QStringList out;
    QString piece;
    int piece_bytes = 0;
    int i = 0;
    while (i < text.size()) {
        int n = 1;
        if (text.at(i) == QLatin1Char('\\'))
            n = escapeLength(text, i);
        else if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            n = 2;
        const QString unit = text.mid(i, n);
        const int unit_bytes = utf8Size(unit);
        if (piece_bytes + unit_bytes > budget && !piece.isEmpty()) {
            out << piece;
            piece.clear();
            piece_bytes = 0;
        }
        piece += unit;
        piece_bytes += unit_bytes;
        i += n;
    }
    out << piece;
    return out;
}

} // namespace

QStringList linesFor(const QString& cmd, int max_bytes)
{
    QString body = cmd;
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    if (utf8Size(body) <= max_bytes)
        return {cmd};

    QVector<QuotedWord> words;
    if (!findQuotedWords(body, words))
        return {};
    // The longest words go into variables until the command fits.
    QVector<int> order(words.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&words](int a, int b) { return words[a].length() > words[b].length(); });
    QVector<bool> moved(words.size(), false);
    int size = utf8Size(body);
    for (const int w : order) {
        if (size <= max_bytes)
            break;
        const QString variable = QStringLiteral("${%1%2}").arg(VariablePrefix).arg(w);
        size -= utf8Size(body.mid(words[w].open, words[w].close - words[w].open + 1));
        size += variable.size();
        moved[w] = true;
    }
    if (size > max_bytes)
        return {};

    QStringList lines;
    QString command;
    int from = 0;
    for (int w = 0; w < words.size(); ++w) {
        if (!moved[w])
            continue;
        const QString name = VariablePrefix + QString::number(w);
        const int overhead = utf8Size(QStringLiteral("append ") + name + QStringLiteral(" \"") + PieceEnd) - 1;
        if (overhead >= max_bytes)
            return {};
        const QStringList parts = pieces(body.mid(words[w].open + 1, words[w].length()), max_bytes - overhead);
        for (int p = 0; p < parts.size(); ++p)
            lines << (p == 0 ? QStringLiteral("set ") : QStringLiteral("append ")) + name + QStringLiteral(" \"") +
                         parts[p] + PieceEnd;
        command += body.mid(from, words[w].open - from) + QStringLiteral("${") + name + QLatin1Char('}');
        from = words[w].close + 1;
    }
    command += body.mid(from) + QLatin1Char('\n');
    lines << command;
    return lines;
}

bool isPieceLine(const QString& line)
{
    return line.startsWith(SetPrefix) || line.startsWith(AppendPrefix);
}

} // namespace OocdTelnetCommand

} // namespace VxpModel
} // namespace Vexmor
