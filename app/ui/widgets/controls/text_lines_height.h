#pragma once

class QPlainTextEdit;

// The height at which the edit shows `lines` whole lines of its text: the lines, the document's
// margins and what the style sheet puts around the text (padding, border). A height made of the
// lines and a guess at the rest showed only the tops of the letters once the theme's padding came.
int textLinesHeight(QPlainTextEdit *edit, int lines);
