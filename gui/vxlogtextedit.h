#pragma once

#include "model/vxcommontypes.h"

#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

class QAction;

namespace Vexmor {
namespace VxpGui {

// The log view: every logMessage line of the window and both fronts, shown
// with a coloured level prefix; the progress lines of one run share a line.
// Its context menu adds "Save As" and "Clear". While it shows the end of the
// log it keeps the end in view, across new lines and resizes alike; a view
// the user scrolled up keeps its top line when it is resized.
class VxLogTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit VxLogTextEdit(QWidget* parent = nullptr);
    ~VxLogTextEdit() override;

    void appendToLog(const QString& line);
    // Appends the prefix (demi-bold, in the colour) and the text at the end
    // of the document; a prefix that starts with "\n" opens a new line. The
    // user's cursor and selection stay where they are.
    void insertText(const QString& prefix, const QColor& colour, const QString& text);

    // Writes the whole log to the file (suffix "log" in any case) and reports
    // a refused or failed save through statusMessage; true when written.
    bool saveLogToFile(const QString& file_name);
    // Empties the view; a progress run still open goes with its line.
    void clearLog();

    static const QString Tag;

signals:
    void statusMessage(Vexmor::Model::StatusType type, QString msg, int duration = 0);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onSaveAsTriggered();

private:
    enum class Level { Error, Info, Warn, Debug };

    void appendEntry(Level level, const QString& text);
    void appendProgressLine(const QString& line, int percent);
    void insertPrefixed(QTextCursor& cursor, const QTextCharFormat& prefix_format, const QString& prefix,
                        const QString& text);
    const QTextCharFormat& prefixFormat(Level level) const;
    QTextCharFormat makePrefixFormat(const QColor& colour) const;
    // The block of the open progress line, or an invalid block when no run is open.
    QTextBlock openProgressBlock() const;
    void closeProgressRun();
    void scrollToEnd();

    // The line at the top of the viewport: the position of its first
    // character and how far the viewport's top lies below the line's top.
    struct TopLine
    {
        int position = -1;
        int offset = 0;
    };
    TopLine topLine() const;
    void showAtTop(const TopLine& top);
    void onScrolled(int value);
    void onScrollRangeChanged(int minimum, int maximum);

    QTextCharFormat m_default_format;
    QTextCharFormat m_error_format;
    QTextCharFormat m_info_format;
    QTextCharFormat m_warn_format;
    QTextCharFormat m_debug_format;
    // The line of the open progress run: its block number and the percentage
    // it shows; -1 while no run is open.
    int m_progress_block = -1;
    int m_progress_percent = -1;
    bool m_scroll_pending = false;
    // The view shows the end: a change of the scroll range keeps it there.
    // Taken when the view scrolls, before any range change, since a range
    // that grew under a view at the end no longer says it was at the end.
    bool m_follows_end = true;
    QAction* m_action_save_as_p;
    QAction* m_action_clear_p;
};

} // namespace VxpGui
} // namespace Vexmor
