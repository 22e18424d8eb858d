#pragma once

#include "reserved_content.h"

#include <QString>

#include <memory>

// A decrypted entry of an area with the backend's revision of its record.
class SafeEntry final
{
public:
    SafeEntry(QString id, qint64 revision, morvane::safe::ReservedContent content)
        : m_id(std::move(id))
        , m_revision(revision)
        , m_content(std::make_shared<const morvane::safe::ReservedContent>(std::move(content)))
    {}

    const QString &id() const { return m_id; }
    qint64 revision() const { return m_revision; }
    const morvane::safe::ReservedContent &content() const { return *m_content; }

private:
    QString m_id;
    qint64 m_revision;
    // Shared between copies: the plaintext exists once and is wiped with the last copy.
    std::shared_ptr<const morvane::safe::ReservedContent> m_content;
};
