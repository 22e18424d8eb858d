#pragma once

#include "widgets/text/text.h"

#include <QString>
#include <QStringList>
#include <QWidget>

// The texts of the `Text` widgets named `name` under `root` that show in its window, in order.
inline QStringList textsNamed(const QWidget *root, const QString &name)
{
    QStringList shown;
    for (const Text *text : root->findChildren<Text *>(name))
        if (text->isVisibleTo(root->window()))
            shown.append(text->text());
    return shown;
}
