#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A stored document as a row of `documents` describes it, with the labels of the customer,
// site, system and intervention the read embedded. Immutable; built only by fromMap.
class AppDocument final
{
public:
    // Fails (FormatException) when id, company_id or storage_path is missing or not text, or an
    // optional text column holds something else. Defaults replace only missing or null values.
    static AppDocument fromMap(const QJsonObject &row);

    const QString &id() const { return m_id; }
    const QString &companyId() const { return m_companyId; }
    const std::optional<QString> &customerId() const { return m_customerId; }
    const std::optional<QString> &systemId() const { return m_systemId; }
    const std::optional<QString> &interventionId() const { return m_interventionId; }
    const QString &documentArea() const { return m_documentArea; }
    const std::optional<QString> &manualBrand() const { return m_manualBrand; }
    const std::optional<QString> &manualModel() const { return m_manualModel; }
    const std::optional<QString> &manualSystemType() const { return m_manualSystemType; }
    const std::optional<QString> &manualType() const { return m_manualType; }
    const std::optional<QString> &manualLanguage() const { return m_manualLanguage; }
    const std::optional<QString> &manualVersion() const { return m_manualVersion; }
    const QString &title() const { return m_title; }
    const QString &category() const { return m_category; }
    const std::optional<QString> &description() const { return m_description; }
    const std::optional<QDateTime> &expiresAt() const { return m_expiresAt; }
    const QString &fileName() const { return m_fileName; }
    const QString &storagePath() const { return m_storagePath; }
    const QString &mimeType() const { return m_mimeType; }
    qint64 fileSize() const { return m_fileSize; }
    const QString &sourceType() const { return m_sourceType; }
    const std::optional<QString> &customerName() const { return m_customerName; }
    const std::optional<QString> &siteName() const { return m_siteName; }
    const std::optional<QString> &systemName() const { return m_systemName; }
    const std::optional<QString> &interventionSummary() const { return m_interventionSummary; }

    // Against the platform clock's time; the overloads take it for tests.
    bool isExpired() const;
    bool isExpiringSoon() const;
    bool isExpired(const QDateTime &now) const;
    bool isExpiringSoon(const QDateTime &now) const;

    static constexpr qint64 kExpiringSoonSecs = 2592000; // 30 days

private:
    AppDocument() = default;

    QString m_id;
    QString m_companyId;
    std::optional<QString> m_customerId;
    std::optional<QString> m_systemId;
    std::optional<QString> m_interventionId;
    QString m_documentArea;
    std::optional<QString> m_manualBrand;
    std::optional<QString> m_manualModel;
    std::optional<QString> m_manualSystemType;
    std::optional<QString> m_manualType;
    std::optional<QString> m_manualLanguage;
    std::optional<QString> m_manualVersion;
    QString m_title;
    QString m_category;
    std::optional<QString> m_description;
    std::optional<QDateTime> m_expiresAt;
    QString m_fileName;
    QString m_storagePath;
    QString m_mimeType;
    qint64 m_fileSize = 0;
    QString m_sourceType;
    std::optional<QString> m_customerName;
    std::optional<QString> m_siteName;
    std::optional<QString> m_systemName;
    std::optional<QString> m_interventionSummary;
};

// A file on its way to being stored: picked, photographed, scanned or read from a folder.
struct PendingDocumentFile
{
    QString fileName;
    QByteArray bytes;
    QString mimeType;
    QString sourceType; // "upload", "camera", "scan" or "bulk_upload"
    std::optional<int> pageCount{};
    std::optional<QDateTime> capturedAt{}; // local time
};

// How many active customer documents one customer has.
struct CustomerDocumentSummary
{
    QString customerId;
    QString customerName; // never empty
    int documentCount = 0; // at least 1
};

// One record a document can be linked to, as a picker shows it.
struct DocumentLinkOption
{
    QString id;
    QString label;
    // A system's customer; an intervention's system, else its site, else its customer; none for a customer.
    std::optional<QString> parentId;
};

struct DocumentLinkOptions
{
    QList<DocumentLinkOption> customers;
    QList<DocumentLinkOption> systems;
    QList<DocumentLinkOption> interventions;
};
