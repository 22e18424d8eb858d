#include "widgets/documents/column_name.h"

QString columnName(int index)
{
    QString name;
    qint64 n = qint64(index) + 1;
    while (n >= 1) {
        name.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
        n = (n - 1) / 26;
    }
    return name;
}
