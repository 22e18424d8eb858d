#pragma once

#include <QList>
#include <QString>

// The kinds of system the company installs: code, label and icon, in one table that every
// page showing or choosing a system type reads. Codes compare exactly (case matters); any
// other code is "Altro" with the cog.
namespace system_types {

struct SystemType
{
    QString code;
    QString label; // Italian UI text
    QString icon;  // a name in the icon set
};

// The seven known types in the order the choosers offer them; "Altro" is not among them.
const QList<SystemType> &known();

QString systemTypeLabel(const QString &code);
QString systemTypeIcon(const QString &code);

} // namespace system_types
