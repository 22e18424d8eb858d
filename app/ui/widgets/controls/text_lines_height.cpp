#include "widgets/controls/text_lines_height.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <cmath>

int textLinesHeight(QPlainTextEdit *edit, int lines)
{
    // The theme's padding and font reach the edit when it is polished.
    edit->ensurePolished();
    const QMargins around = edit->contentsMargins();
    const int margin = static_cast<int>(std::ceil(edit->document()->documentMargin()));
    return lines * QFontMetrics(edit->font()).lineSpacing() + 2 * margin + around.top() + around.bottom();
}
