#pragma once

#include <QList>
#include <QString>

#include <optional>

// One of the fixed capability keys a member can be granted or refused.
class MemberFeature final
{
public:
    MemberFeature(QString key, QString label, std::optional<QString> parentKey);

    const QString &key() const { return m_key; }
    const QString &label() const { return m_label; }
    // The feature that must be allowed too, if any.
    const std::optional<QString> &parentKey() const { return m_parentKey; }

    // The whole catalogue, in the order team administration shows it.
    static const QList<MemberFeature> &all();
    // nullptr for a key outside the catalogue.
    static const MemberFeature *find(const QString &key);

private:
    QString m_key;
    QString m_label;
    std::optional<QString> m_parentKey;
};
