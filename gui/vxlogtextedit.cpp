#include "gui/vxlogtextedit.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextStream>

#include <memory>

namespace Vexmor {
namespace VxpGui {

using Model::StatusType;

const QString VxLogTextEdit::Tag = QStringLiteral("[VxLogTextEdit]");

namespace {

// How a line is recognised. Built once and shared: compiling them per line
// would cost more than the edit of the line itself.
struct Patterns
{
    const QRegularExpression error_prefix_exp{QStringLiteral("^Error: (.*)")};
    const QRegularExpression info_prefix_exp{QStringLiteral("^Info\\s?: (.*)")};
    const QRegularExpression warn_prefix_exp{QStringLiteral("^(Warn|Warning)\\s?:\\s(.*)")};
    const QRegularExpression debug_prefix_exp{QStringLiteral("^Debug\\s?: (.*)")};
    const QRegularExpression progr_prefix_exp{QStringLiteral("^\\[\\s{0,2}(\\d{1,3}%)\\]")};
    const QRegularExpression error_exp{QStringLiteral("Error:")};
    const QRegularExpression error_inproc_exp{QStringLiteral("in procedure '\\w+'")};
    const QRegularExpression error_atfile_exp{QStringLiteral("at file \".+\", line \\d+")};
    const QRegularExpression error_status_exp{QStringLiteral("^vxp status: ERROR$")};
    const QRegularExpression read_error_exp{QStringLiteral("^Failed to read memory at")};

    Patterns()
    {
        for (const QRegularExpression* e :
             {&error_prefix_exp, &info_prefix_exp, &warn_prefix_exp, &debug_prefix_exp, &progr_prefix_exp, &error_exp,
              &error_inproc_exp, &error_atfile_exp, &error_status_exp, &read_error_exp})
            e->optimize();
    }
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

const QString FullProgress = QStringLiteral("100%");

const QString ErrorPrefix = QStringLiteral("Error: ");
const QString InfoPrefix = QStringLiteral("Info : ");
const QString WarnPrefix = QStringLiteral("Warn : ");
const QString DebugPrefix = QStringLiteral("Debug: ");

// Marks the block of a progress line, so that a document emptied behind the
// view's back never lets a progress line overwrite some other line.
constexpr int ProgressBlockState = 1;
constexpr int EntryBlockState = -1;

bool isErrorLine(const Patterns& p, const QString& line)
{
    return p.error_exp.match(line).hasMatch() || p.error_status_exp.match(line).hasMatch() ||
           p.error_inproc_exp.match(line).hasMatch() || p.read_error_exp.match(line).hasMatch() ||
           p.error_atfile_exp.match(line).hasMatch();
}

} // namespace

VxLogTextEdit::VxLogTextEdit(QWidget* parent)
    : QTextEdit(parent)
    , m_action_save_as_p(new QAction(tr("Save As"), this))
    , m_action_clear_p(new QAction(tr("Clear"), this))
{
    QFont font(tr("Consolas"));
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    // Where the family is missing, fall back to a fixed-pitch face.
    font.setStyleHint(QFont::TypeWriter);
    m_default_format.setFont(font);
    m_default_format.setForeground(QBrush(Qt::black));
    m_error_format = makePrefixFormat(Qt::red);
    m_info_format = makePrefixFormat(Qt::darkGreen);
    m_warn_format = makePrefixFormat(QColor(240, 195, 15));
    m_debug_format = makePrefixFormat(Qt::blue);

    // A log is never undone; an undo stack would keep a copy of every line.
    document()->setUndoRedoEnabled(false);

    m_action_save_as_p->setObjectName(QStringLiteral("m_action_save_log_p"));
    m_action_clear_p->setObjectName(QStringLiteral("m_action_clear_log_p"));
    connect(m_action_save_as_p, &QAction::triggered, this, &VxLogTextEdit::onSaveAsTriggered);
    connect(m_action_clear_p, &QAction::triggered, this, &VxLogTextEdit::clearLog);

    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &VxLogTextEdit::onScrolled);
    connect(bar, &QScrollBar::rangeChanged, this, &VxLogTextEdit::onScrollRangeChanged);
}

VxLogTextEdit::~VxLogTextEdit() = default;

QTextCharFormat VxLogTextEdit::makePrefixFormat(const QColor& colour) const
{
    QTextCharFormat format = m_default_format;
    format.setFontWeight(QFont::DemiBold);
    format.setForeground(QBrush(colour, Qt::SolidPattern));
    return format;
}

const QTextCharFormat& VxLogTextEdit::prefixFormat(Level level) const
{
    switch (level) {
    case Level::Error:
        return m_error_format;
    case Level::Warn:
        return m_warn_format;
    case Level::Debug:
        return m_debug_format;
    case Level::Info:
    default:
        return m_info_format;
    }
}

void VxLogTextEdit::appendToLog(const QString& line)
{
    // One entry per line: a message of several lines gives each its own level.
    if (line.contains(QLatin1Char('\n'))) {
        QStringList lines = line.split(QLatin1Char('\n'));
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
        for (QString& part : lines) {
            if (part.endsWith(QLatin1Char('\r')))
                part.chop(1);
            appendToLog(part);
        }
        return;
    }

    const Patterns& p = patterns();
    QRegularExpressionMatch m;
    if ((m = p.error_prefix_exp.match(line)).hasMatch()) {
        appendEntry(Level::Error, m.captured(1));
        closeProgressRun();
    } else if (isErrorLine(p, line)) {
        appendEntry(Level::Error, line);
        closeProgressRun();
    } else if ((m = p.info_prefix_exp.match(line)).hasMatch()) {
        appendEntry(Level::Info, m.captured(1));
    } else if ((m = p.warn_prefix_exp.match(line)).hasMatch()) {
        appendEntry(Level::Warn, m.captured(2));
    } else if ((m = p.debug_prefix_exp.match(line)).hasMatch()) {
        appendEntry(Level::Debug, m.captured(1));
    } else if ((m = p.progr_prefix_exp.match(line)).hasMatch()) {
        const QString percent = m.captured(1);
        appendProgressLine(line, percent.leftRef(percent.size() - 1).toInt());
        if (percent == FullProgress)
            closeProgressRun();
    } else {
        appendEntry(Level::Info, line);
    }
    scrollToEnd();
}

void VxLogTextEdit::appendEntry(Level level, const QString& text)
{
    static const QString* const Prefixes[] = {&ErrorPrefix, &InfoPrefix, &WarnPrefix, &DebugPrefix};
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertBlock();
    cursor.block().setUserState(EntryBlockState);
    insertPrefixed(cursor, prefixFormat(level), *Prefixes[static_cast<int>(level)], text);
    cursor.endEditBlock();
}

void VxLogTextEdit::appendProgressLine(const QString& line, int percent)
{
    // A progress line replaces the line of the run it continues, wherever
    // other entries have put that line since; a lower percentage starts a new run.
    QTextBlock block = openProgressBlock();
    if (block.isValid() && percent < m_progress_percent)
        block = QTextBlock();

    QTextCursor cursor(document());
    if (block.isValid()) {
        cursor.setPosition(block.position());
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        cursor.insertBlock();
        cursor.block().setUserState(ProgressBlockState);
        m_progress_block = cursor.block().blockNumber();
    }
    insertPrefixed(cursor, m_info_format, InfoPrefix, line);
    cursor.endEditBlock();
    m_progress_percent = percent;
}

QTextBlock VxLogTextEdit::openProgressBlock() const
{
    if (m_progress_block < 0)
        return QTextBlock();
    const QTextBlock block = document()->findBlockByNumber(m_progress_block);
    return block.isValid() && block.userState() == ProgressBlockState ? block : QTextBlock();
}

void VxLogTextEdit::closeProgressRun()
{
    const QTextBlock block = openProgressBlock();
    if (block.isValid())
        QTextBlock(block).setUserState(EntryBlockState);
    m_progress_block = -1;
    m_progress_percent = -1;
}

void VxLogTextEdit::insertPrefixed(QTextCursor& cursor, const QTextCharFormat& prefix_format, const QString& prefix,
                                   const QString& text)
{
    cursor.insertText(prefix, prefix_format);
    cursor.insertText(text, m_default_format);
}

void VxLogTextEdit::insertText(const QString& prefix, const QColor& colour, const QString& text)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    QString head = prefix;
    if (head.startsWith(QLatin1Char('\n'))) {
        cursor.insertBlock();
        cursor.block().setUserState(EntryBlockState);
        head.remove(0, 1);
    }
    insertPrefixed(cursor, makePrefixFormat(colour), head, text);
    cursor.endEditBlock();
}

void VxLogTextEdit::scrollToEnd()
{
    // Every scroll moves and repaints the viewport at once; lines come in
    // bursts, so the view follows the end once per pass of the event loop.
    if (m_scroll_pending)
        return;
    m_scroll_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scroll_pending = false;
            QScrollBar* bar = verticalScrollBar();
            bar->setValue(bar->maximum());
        },
        Qt::QueuedConnection);
}

void VxLogTextEdit::onScrolled(int value)
{
    // A range that shrinks below the value moves it to the new maximum:
    // the view then shows the end and follows it from there.
    m_follows_end = value >= verticalScrollBar()->maximum();
}

void VxLogTextEdit::onScrollRangeChanged(int /*minimum*/, int maximum)
{
    // The range changes when the viewport is resized, when the document is
    // laid out anew for another width (in steps, after the resize) and when
    // a line comes in. A pending scroll goes to the end in any case, and
    // keeps a burst of lines at one scroll.
    if (m_follows_end && !m_scroll_pending)
        verticalScrollBar()->setValue(maximum);
}

void VxLogTextEdit::resizeEvent(QResizeEvent* event)
{
    // Another width wraps the lines anew, and the text above the top line
    // grows or shrinks; the scroll value alone would then show other lines.
    // A view at the end needs nothing here: the range change keeps it there.
    const bool rewraps = event->size().width() != event->oldSize().width() && lineWrapMode() == WidgetWidth;
    const TopLine top = rewraps && !m_follows_end ? topLine() : TopLine();
    QTextEdit::resizeEvent(event);
    if (top.position >= 0)
        showAtTop(top);
}

VxLogTextEdit::TopLine VxLogTextEdit::topLine() const
{
    const QTextCursor cursor = cursorForPosition(QPoint(0, 0));
    const QTextBlock block = cursor.block();
    const QRectF block_rect = document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(cursor.positionInBlock());
    if (!line.isValid())
        return TopLine();
    const int line_top = qRound(block_rect.top() + line.y());
    return TopLine{block.position() + line.textStart(), verticalScrollBar()->value() - line_top};
}

void VxLogTextEdit::showAtTop(const TopLine& top)
{
    const QTextBlock block = document()->findBlock(top.position);
    if (!block.isValid())
        return;
    // Lays the text out as far as the block, so that its lines are those of the new width.
    const QRectF block_rect = document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(top.position - block.position());
    if (!line.isValid())
        return;
    // Above the first line the offset is the document's margin, and negative.
    const int offset = qMin(top.offset, qRound(line.height()));
    verticalScrollBar()->setValue(qRound(block_rect.top() + line.y()) + offset);
}

void VxLogTextEdit::clearLog()
{
    clear();
    closeProgressRun();
    document()->setUndoRedoEnabled(false);
}

void VxLogTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    menu->addAction(m_action_save_as_p);
    menu->addAction(m_action_clear_p);
    menu->exec(event->globalPos());
}

void VxLogTextEdit::onSaveAsTriggered()
{
    const QString file_name = QFileDialog::getSaveFileName(this, tr("Save Logs to File"), QDir::currentPath(),
                                                           tr("Log File (*.log)"));
    if (file_name.isEmpty())
        return;
    saveLogToFile(file_name);
}

bool VxLogTextEdit::saveLogToFile(const QString& file_name)
{
    if (QFileInfo(file_name).suffix().toLower() != QLatin1String("log")) {
        qCritical() << Tag << "Failed to open output file:" << file_name << ", wrong extension";
        emit statusMessage(StatusType::Error, tr("Wrong file extension, allowed are: (log)"), 0);
        return false;
    }

    // Written beside the target and renamed over it at the end, so that a
    // failed save never leaves a truncated log in place of an earlier one.
    QSaveFile file(file_name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCritical() << Tag << "Failed to open output log file:" << file_name;
        emit statusMessage(StatusType::Error, tr("Failed to open output log file %1").arg(file_name), 0);
        return false;
    }
    {
        QTextStream stream(&file);
        stream.setCodec(QTextCodec::codecForName("UTF-8"));
        stream << toPlainText();
    }
    if (!file.commit()) {
        qCritical() << Tag << "Failed to write output log file:" << file_name << file.errorString();
        emit statusMessage(StatusType::Error, tr("Failed to write output log file %1").arg(file_name), 0);
        return false;
    }
    return true;
}

} // namespace VxpGui
} // namespace Vexmor
