#include "services/documents/document_matching.h"

#include "models/common/model_fields.h"
#include "services/documents/document_service.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace document_matching {

namespace {

// Best and second-best: an equal score leaves the earlier row best and raises the second.
struct Ranking
{
    double best = 0;
    double second = 0;
    qsizetype bestIndex = -1;

    void offer(double score, qsizetype index)
    {
        if (score > best) {
            second = best;
            best = score;
            bestIndex = index;
        } else if (score > second) {
            second = score;
        }
    }
};

} // namespace

QString customerLabel(const QJsonObject &row)
{
    const QString company = model_fields::stringOrEmpty(row, "company_name").trimmed();
    if (!company.isEmpty())
        return company;
    QStringList parts;
    for (const char *key : {"first_name", "last_name"}) {
        const QString part = model_fields::stringOrEmpty(row, key);
        if (!part.trimmed().isEmpty())
            parts.append(part);
    }
    return parts.join(u' ');
}

QString normalizeKey(const QString &text)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9\\x{00E0}-\\x{00FF}]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.toLower().replace(others, QStringLiteral(" ")).replace(blanks, QStringLiteral(" ")).trimmed();
}

QString fileKey(const QString &fileName)
{
    static const QRegularExpression extension(QStringLiteral("\\.[^.]+$"));
    return normalizeKey(QString(fileName).replace(extension, QStringLiteral(" ")));
}

QString normalizeFolderName(const QString &text)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString n = text.toLower();
    n.replace(u'à', u'a').replace(u'è', u'e').replace(u'é', u'e').replace(u'ì', u'i').replace(u'ò', u'o').replace(u'ù', u'u');
    n.replace(u'&', QStringLiteral(" e "));
    return n.replace(others, QStringLiteral(" ")).replace(blanks, QStringLiteral(" ")).trimmed();
}

QStringList folderTokens(const QString &text)
{
    QStringList tokens;
    const QString normalized = normalizeFolderName(text);
    for (const QString &piece : normalized.split(u' ', Qt::SkipEmptyParts)) {
        if (piece.size() >= 2)
            tokens.append(piece);
    }
    return tokens;
}

QString normalizeCompanyName(const QString &text)
{
    static const QSet<QString> legalForms{QStringLiteral("srl"),     QStringLiteral("spa"), QStringLiteral("sas"),
                                          QStringLiteral("snc"),     QStringLiteral("ss"),  QStringLiteral("societa"),
                                          QStringLiteral("soc"),     QStringLiteral("ltd"), QStringLiteral("inc")};
    QStringList kept;
    for (const QString &token : folderTokens(text)) {
        if (!legalForms.contains(token))
            kept.append(token);
    }
    return kept.join(u' ');
}

QList<BulkDocumentMatch> matchFileNames(const QList<PendingDocumentFile> &files, const QList<QJsonObject> &customers)
{
    // What each customer contributes, computed once rather than once per file.
    struct Prepared
    {
        QString id;
        QString taxKey;
        QString vatKey;
        QString label;
        QStringList tokens;
    };
    QList<Prepared> prepared;
    prepared.reserve(customers.size());
    for (const QJsonObject &row : customers) {
        Prepared p{model_fields::stringOrEmpty(row, "id"),
                   normalizeKey(model_fields::stringOrEmpty(row, "tax_code")),
                   normalizeKey(model_fields::stringOrEmpty(row, "vat_number")),
                   normalizeKey(customerLabel(row)),
                   {}};
        for (const QString &token : p.label.split(u' ', Qt::SkipEmptyParts)) {
            if (token.size() >= 3)
                p.tokens.append(token);
        }
        prepared.append(std::move(p));
    }

    QList<BulkDocumentMatch> matches;
    matches.reserve(files.size());
    for (const PendingDocumentFile &file : files) {
        const QString key = fileKey(file.fileName);
        Ranking ranking;
        for (qsizetype i = 0; i < prepared.size(); ++i) {
            const Prepared &p = prepared.at(i);
            double score = 0;
            if ((p.taxKey.size() >= 6 && key.contains(p.taxKey)) || (p.vatKey.size() >= 6 && key.contains(p.vatKey)))
                score = 1.0;
            if (score < 1.0) {
                // A label without a token of 3 characters is matched by its codes only.
                if (!p.tokens.isEmpty()) {
                    const auto found = std::count_if(p.tokens.begin(), p.tokens.end(),
                                                      [&key](const QString &token) { return key.contains(token); });
                    score = std::max(score, double(found) / double(p.tokens.size()));
                    if (p.label.size() >= 5 && key.contains(p.label))
                        score = 0.98;
                }
            }
            ranking.offer(score, i);
        }
        BulkDocumentMatch match{file, std::nullopt};
        if (ranking.bestIndex >= 0 && ranking.best >= 0.66 && ranking.best - ranking.second >= 0.15)
            match.customerId = prepared.at(ranking.bestIndex).id;
        matches.append(std::move(match));
    }
    return matches;
}

QList<CustomerMatch> customerMatchesFromRows(const QList<QJsonObject> &rows)
{
    QList<CustomerMatch> list;
    for (const QJsonObject &row : rows) {
        const QString name = customerLabel(row).trimmed();
        if (!name.isEmpty())
            list.append({model_fields::stringOrEmpty(row, "id"), name});
    }
    std::stable_sort(list.begin(), list.end(), [](const CustomerMatch &a, const CustomerMatch &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return list;
}

std::optional<CustomerMatch> matchCustomer(const QString &key, const QList<CustomerMatch> &customers)
{
    const QString n = normalizeFolderName(key);
    if (n.isEmpty())
        return std::nullopt;

    const CustomerMatch *only = nullptr;
    int count = 0;
    for (const CustomerMatch &customer : customers) {
        if (normalizeFolderName(customer.name) == n) {
            only = &customer;
            ++count;
        }
    }
    if (count == 1)
        return *only;

    const QString company = normalizeCompanyName(key);
    if (!company.isEmpty()) {
        count = 0;
        for (const CustomerMatch &customer : customers) {
            if (normalizeCompanyName(customer.name) == company) {
                only = &customer;
                ++count;
            }
        }
        if (count == 1)
            return *only;
    }

    const QStringList tokens = folderTokens(key);
    if (tokens.isEmpty())
        return std::nullopt;
    Ranking ranking;
    for (qsizetype i = 0; i < customers.size(); ++i) {
        const QStringList theirs = folderTokens(customers.at(i).name);
        if (theirs.isEmpty())
            continue;
        const auto common = std::count_if(tokens.begin(), tokens.end(),
                                          [&theirs](const QString &token) { return theirs.contains(token); });
        ranking.offer(double(common) / double(std::max(tokens.size(), theirs.size())), i);
    }
    if (ranking.bestIndex >= 0 && ranking.best >= 0.7 && ranking.best - ranking.second >= 0.2)
        return customers.at(ranking.bestIndex);
    return std::nullopt;
}

QString detectCategory(const QString &text)
{
    static const QList<std::pair<QString, QString>> rules{
        {QStringLiteral("contratt"), QStringLiteral("contratto")},
        {QStringLiteral("preventiv"), QStringLiteral("preventivo")},
        {QStringLiteral("offerta"), QStringLiteral("preventivo")},
        {QStringLiteral("fattur"), QStringLiteral("fattura")},
        {QStringLiteral("conformit"), QStringLiteral("conformita")},
        {QStringLiteral("dico"), QStringLiteral("conformita")},
        {QStringLiteral("certificat"), QStringLiteral("certificazione")},
        {QStringLiteral("manual"), QStringLiteral("manuale")},
        {QStringLiteral("schema"), QStringLiteral("schema")},
        {QStringLiteral("rapport"), QStringLiteral("rapportino")},
        {QStringLiteral("intervent"), QStringLiteral("rapportino")},
        {QStringLiteral("foto"), QStringLiteral("foto")},
        {QStringLiteral("image"), QStringLiteral("foto")},
        {QStringLiteral("img"), QStringLiteral("foto")},
    };
    const QString lower = text.toLower();
    for (const auto &[fragment, category] : rules) {
        if (lower.contains(fragment))
            return category;
    }
    return QStringLiteral("altro");
}

QString mimeType(const QString &fileName)
{
    static const QList<std::pair<QString, QString>> endings{
        {QStringLiteral(".pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral(".doc"), QStringLiteral("application/msword")},
        {QStringLiteral(".docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral(".xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral(".xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral(".csv"), QStringLiteral("text/csv")},
        {QStringLiteral(".txt"), QStringLiteral("text/plain")},
        {QStringLiteral(".png"), QStringLiteral("image/png")},
        {QStringLiteral(".webp"), QStringLiteral("image/webp")},
        {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral(".jpeg"), QStringLiteral("image/jpeg")},
    };
    const QString lower = fileName.toLower();
    for (const auto &[ending, type] : endings) {
        if (lower.endsWith(ending))
            return type;
    }
    return QStringLiteral("application/octet-stream");
}

bool isDuplicate(const ImportCandidate &candidate, const QList<AppDocument> &storedDocuments)
{
    if (!candidate.customerId)
        return false;
    // The store keeps the sanitised name: compare with that, so a copy whose name the store
    // changed is recognised too.
    const QString name = DocumentService::sanitizeFileName(candidate.file.fileName).trimmed().toLower();
    return std::any_of(storedDocuments.begin(), storedDocuments.end(), [&](const AppDocument &document) {
        return document.customerId() == candidate.customerId && document.fileName().trimmed().toLower() == name;
    });
}

ImportCandidate candidateFrom(const QByteArray &bytes, const QString &fileName, const QString &sourceLabel,
                              const QList<CustomerMatch> &customers, const QList<AppDocument> &storedDocuments,
                              const QString &customerMatchKey)
{
    std::optional<CustomerMatch> match;
    if (!customerMatchKey.trimmed().isEmpty())
        match = matchCustomer(customerMatchKey, customers);
    ImportCandidate candidate;
    candidate.file = {fileName, bytes, mimeType(fileName), QStringLiteral("bulk_upload"), std::nullopt, std::nullopt};
    candidate.sourceLabel = sourceLabel;
    if (match) {
        candidate.customerId = match->id;
        candidate.customerName = match->name;
    }
    candidate.category = detectCategory(sourceLabel + u' ' + fileName);
    candidate.confidence = match ? MatchConfidence::high : MatchConfidence::none;
    candidate.duplicate = isDuplicate(candidate, storedDocuments);
    return candidate;
}

QString quickImportTitle(const QString &fileName)
{
    static const QRegularExpression extension(QStringLiteral("\\.[^.]+$"));
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    const QString title = QString(fileName).remove(extension).replace(separators, QStringLiteral(" ")).trimmed();
    return title.isEmpty() ? fileName : title;
}

QString runImportTitle(const QString &fileName)
{
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    const qsizetype dot = fileName.lastIndexOf(u'.');
    QString base = dot >= 1 ? fileName.left(dot) : fileName;
    return base.replace(separators, QStringLiteral(" ")).trimmed();
}

QList<CustomerMatch> searchCustomers(const QList<CustomerMatch> &customers, const QString &query)
{
    const QString q = normalizeFolderName(query);
    if (q.isEmpty())
        return customers.mid(0, 60);
    QList<CustomerMatch> found;
    for (const CustomerMatch &customer : customers) {
        if (normalizeFolderName(customer.name).contains(q)) {
            found.append(customer);
            if (found.size() == 80)
                break;
        }
    }
    return found;
}

} // namespace document_matching
