#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One verification of a contract check, as an element of `check_items`: what was verified, its
// outcome code ("ok", "attention", "na") and an optional remark. Immutable.
class ContractCheckItem final
{
public:
    ContractCheckItem(QString label, QString result, std::optional<QString> notes);

    // Never fails: a missing label reads empty, a missing result "ok"; nothing is trimmed or
    // checked, so an unknown outcome code is kept as stored.
    static ContractCheckItem fromMap(const QJsonObject &map);
    // The object written into `check_items`: label and notes trimmed, blank notes as null.
    QJsonObject toMap() const;

    const QString &label() const { return m_label; }
    const QString &result() const { return m_result; }
    const std::optional<QString> &notes() const { return m_notes; }

    bool operator==(const ContractCheckItem &other) const = default;

private:
    QString m_label;
    QString m_result;
    std::optional<QString> m_notes;
};
