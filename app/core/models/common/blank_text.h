#pragma once

#include <QChar>
#include <QList>
#include <QStringView>

// Whether a text shows nothing: empty, or only what trimming drops and control and format
// characters (U+200B, U+FEFF…). What a form requires is refused when blank; the backend's
// `text_is_blank` lists the same characters, so both refuse the same values.
inline bool isBlankText(QStringView text)
{
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (!QChar::isSpace(c) && category != QChar::Other_Control && category != QChar::Other_Format)
            return false;
    }
    return true;
}
