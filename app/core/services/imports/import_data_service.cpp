#include "services/imports/import_data_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/systems/security_system.h"
#include "platform/file_selector.h"
#include "platform/platform.h"
#include "services/customers/customer_service.h"
#include "services/documents/bulk_document_import.h"
#include "services/imports/import_table_reader.h"
#include "services/systems/alarm_zone_import_service.h"
#include "utils/app_exception.h"
#include "utils/run_on_thread.h"

#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>

#include <exception>

namespace {

// Splits a normalised header into its words.
const QRegularExpression kNotALetter(QStringLiteral("[^\\p{L}]+"));

const QString kCustomerColumns =
    QStringLiteral("id,customer_type,first_name,last_name,company_name,tax_code,vat_number,email,city");
const QString kSystemColumns = QStringLiteral(
    "id,company_id,customer_id,site_id,system_type,name,brand,model,serial_number,address,city,province,"
    "postal_code,notes");

QString trim(const QString &text)
{
    return ImportTableReader::trim(text);
}

// Runs of white space (Unicode sense) become one blank; the ends are left as they are.
QString collapseWhiteSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (const QChar c : text) {
        if (AlarmZoneImportService::isWhiteSpace(c)) {
            if (!inSpace)
                out.append(u' ');
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
    return out;
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString stored(const QJsonObject &row, const QString &column)
{
    return row.value(column).toString();
}

bool containsAny(const QString &text, std::initializer_list<const char16_t *> parts)
{
    for (const char16_t *part : parts)
        if (text.contains(QStringView(part)))
            return true;
    return false;
}

// A known customer with its match keys made once, so the per-row scan compares plain texts.
struct KnownCustomer
{
    QString vatNumber;
    QString taxCode;
    QString email;
    QString companyName;
    QString firstName;
    QString lastName;
    QString city;

    static KnownCustomer of(const QString &vat, const QString &tax, const QString &email, const QString &company,
                            const QString &first, const QString &last, const QString &city)
    {
        using S = ImportDataService;
        return {CustomerService::normalizeVatNumber(vat), CustomerService::normalizeFiscalCode(tax), S::normalize(email),
                S::normalize(company), S::normalize(first), S::normalize(last), S::normalize(city)};
    }
};

struct CustomerRow
{
    bool company = false;
    QString vatNumber;
    QString taxCode;
    QString email;       // lower case
    QString companyName; // lower case
    QString firstName;   // lower case
    QString lastName;    // lower case
    QString city;        // lower case
};

bool isDuplicate(const KnownCustomer &known, const CustomerRow &row)
{
    if (!row.vatNumber.isEmpty() && !known.vatNumber.isEmpty())
        return row.vatNumber == known.vatNumber;
    if (!row.taxCode.isEmpty() && !known.taxCode.isEmpty())
        return row.taxCode == known.taxCode;
    if (!row.email.isEmpty() && !known.email.isEmpty())
        return row.email == known.email;
    if (known.city != row.city)
        return false;
    if (row.company)
        return known.companyName == row.companyName;
    return known.firstName == row.firstName && known.lastName == row.lastName;
}

QString joinWords(const QStringList &words, qsizetype from, qsizetype to)
{
    return words.mid(from, to - from).join(u' ');
}

int matches(const QString &code, const QString &expected)
{
    int count = 0;
    for (qsizetype i = 0; i < 3 && i < code.size() && i < expected.size(); ++i)
        if (code.at(i) == expected.at(i))
            ++count;
    return count;
}

// Reads a company's active rows 1000 a page. Ordered by id: pages cannot overlap or skip, so
// no stored row escapes the duplicate test.
QCoro::Task<QList<QJsonObject>> readCompanyRows(BackendClient &client, QString table, QString columns,
                                                QString companyId)
{
    BackendClient *backend = &client;
    PostgrestBuilder page = backend->from(table)
                                .select(columns)
                                .eq(QStringLiteral("company_id"), companyId)
                                .eq(QStringLiteral("active"), true)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), ImportDataService::kPageSize);
    QList<QJsonObject> rows = co_await std::move(reading);
    co_return rows;
}

QString signedInUserId(BackendClient &client)
{
    const std::optional<User> user = client.currentUser();
    if (!user)
        throw AppException(QStringLiteral("Utente non autenticato."));
    return user->id;
}

QString rowError(int rowNumber, const std::exception &error)
{
    return QStringLiteral("Riga %1: %2").arg(rowNumber).arg(bulk_import::failureText(error));
}

} // namespace

ImportDataService::ImportDataService(BackendClient &client) : m_client(client) {}

QCoro::Task<std::optional<ImportTable>> ImportDataService::pickFile()
{
    auto choosing = Platform::fileSelector().openFile(QString(), {QStringLiteral("csv"), QStringLiteral("xlsx")});
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path)
        co_return std::nullopt;
    auto reading = readFile(*path);
    ImportTable table = co_await std::move(reading);
    co_return std::optional<ImportTable>(std::move(table));
}

QCoro::Task<ImportTable> ImportDataService::readFile(QString path)
{
    struct Outcome
    {
        std::optional<ImportTable> table;
        std::exception_ptr failure;
    };
    std::function<Outcome()> work = [path] {
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw AppException(QStringLiteral("Impossibile leggere il file: ") + file.errorString());
            const QByteArray bytes = file.readAll();
            return Outcome{ImportTableReader::read(QFileInfo(path).fileName(), bytes), nullptr};
        } catch (...) {
            return Outcome{std::nullopt, std::current_exception()};
        }
    };
    auto reading = runOnThread<Outcome>(std::move(work), std::chrono::milliseconds(-1));
    std::optional<Outcome> outcome = co_await std::move(reading);
    if (!outcome)
        throw AppException(QStringLiteral("Lettura del file interrotta."));
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    ImportTable table = std::move(*outcome->table);
    co_return table;
}

QString ImportDataService::mapped(const FieldMapping &mapping, const QStringList &row, const QString &key)
{
    const auto it = mapping.constFind(key);
    if (it == mapping.cend() || it.value() < 0 || it.value() >= row.size())
        return {};
    return trim(row.at(it.value()));
}

QCoro::Task<ImportResult> ImportDataService::importCustomers(QString companyId, QString defaultCustomerType,
                                                             FieldMapping mapping, ImportTable table)
{
    const QString userId = signedInUserId(m_client);
    auto reading = readCompanyRows(m_client, QStringLiteral("customers"), kCustomerColumns, companyId);
    const QList<QJsonObject> storedRows = co_await std::move(reading);
    QList<KnownCustomer> known;
    known.reserve(storedRows.size() + table.rows.size());
    for (const QJsonObject &row : storedRows)
        known.append(KnownCustomer::of(stored(row, QStringLiteral("vat_number")), stored(row, QStringLiteral("tax_code")),
                                       stored(row, QStringLiteral("email")), stored(row, QStringLiteral("company_name")),
                                       stored(row, QStringLiteral("first_name")), stored(row, QStringLiteral("last_name")),
                                       stored(row, QStringLiteral("city"))));

    // A header naming both parts ("Nome e cognome") makes its column a full name, in its order.
    const auto headerOf = [&](const QString &key) {
        return normalizeHeader(table.headers.value(mapping.value(key, -1)));
    };

    ImportResult result;
    result.totalRows = int(table.rows.size());
    for (qsizetype index = 0; index < table.rows.size(); ++index) {
        const int rowNumber = int(index) + 2;
        try {
            const QStringList &cells = table.rows.at(index);
            const auto cell = [&](const char *key) { return mapped(mapping, cells, QString::fromLatin1(key)); };
            QString first = cell("first_name");
            QString last = cell("last_name");
            QString full = cell("full_name");
            QString company = cell("company_name");
            const QString typeCell = cell("customer_type");
            const QString email = cell("email");
            const QString city = cell("city");
            const QString taxCode = CustomerService::normalizeFiscalCode(cell("tax_code"));
            const QString vatNumber = CustomerService::normalizeVatNumber(cell("vat_number"));

            bool nameFirst = false;
            bool surnameFirst = false;
            bool moved = false;
            const auto moveIntoFull = [&](const QString &key, QString &part) {
                if (!full.isEmpty() || !mapping.contains(key) || part.isEmpty())
                    return;
                // Whole words: "cognome" holds the letters of "nome" but names one part only.
                const QStringList words = headerOf(key).split(kNotALetter, Qt::SkipEmptyParts);
                if (!words.contains(u"nome") || !words.contains(u"cognome"))
                    return;
                full = part;
                part.clear();
                moved = true;
                nameFirst = nameFirst || words.constFirst() == u"nome";
                surnameFirst = surnameFirst || words.constFirst() == u"cognome";
            };
            moveIntoFull(QStringLiteral("first_name"), first);
            moveIntoFull(QStringLiteral("last_name"), last);

            const QString type =
                detectCustomerType(company, typeCell, defaultCustomerType, first, full, last, taxCode, vatNumber);
            const bool isCompany = type == u"company";
            const bool namesMapped = mapping.contains(QStringLiteral("first_name")) || mapping.contains(QStringLiteral("last_name"));
            if (!isCompany && first.isEmpty() && last.isEmpty() && !full.isEmpty() && (!namesMapped || moved)) {
                const auto [splitFirst, splitLast] = splitFullName(full, nameFirst, surnameFirst, taxCode);
                first = splitFirst;
                last = splitLast;
            }
            if (isCompany && company.isEmpty()) {
                company = full;
                if (company.isEmpty()) {
                    QStringList parts;
                    for (const QString &part : {first, last})
                        if (!ImportTableReader::isBlank(part))
                            parts.append(part);
                    company = trim(parts.join(u' '));
                }
            }
            if (isCompany && company.isEmpty())
                throw AppException(QStringLiteral("manca la ragione sociale o il nominativo"));
            if (!isCompany && first.isEmpty() && last.isEmpty())
                throw AppException(QStringLiteral("mancano nome e cognome"));

            const CustomerRow candidate{isCompany,       vatNumber,         taxCode,           email.toLower(),
                                        company.toLower(), first.toLower(), last.toLower(), city.toLower()};
            bool duplicate = false;
            for (const KnownCustomer &customer : std::as_const(known)) {
                if (isDuplicate(customer, candidate)) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) {
                ++result.skipped;
                continue;
            }

            const QJsonObject values{
                {QStringLiteral("company_id"), companyId},
                {QStringLiteral("customer_type"), type},
                {QStringLiteral("first_name"), textOrNull(first)},
                {QStringLiteral("last_name"), textOrNull(last)},
                {QStringLiteral("company_name"), textOrNull(company)},
                {QStringLiteral("tax_code"), textOrNull(taxCode)},
                {QStringLiteral("vat_number"), textOrNull(vatNumber)},
                {QStringLiteral("email"), textOrNull(email)},
                {QStringLiteral("phone"), textOrNull(cell("phone"))},
                {QStringLiteral("mobile"), textOrNull(cell("mobile"))},
                {QStringLiteral("address"), textOrNull(cell("address"))},
                {QStringLiteral("city"), textOrNull(city)},
                {QStringLiteral("province"), textOrNull(cell("province"))},
                {QStringLiteral("postal_code"), textOrNull(cell("postal_code"))},
                {QStringLiteral("notes"), textOrNull(cell("notes"))},
                {QStringLiteral("created_by"), userId},
            };
            auto inserting = m_client.from(QStringLiteral("customers")).insert(values).execute();
            co_await std::move(inserting);
            known.append(KnownCustomer::of(vatNumber, taxCode, email, company, first, last, city));
            ++result.imported;
        } catch (const std::exception &error) {
            result.errors.append(rowError(rowNumber, error));
        }
    }
    co_return result;
}

QCoro::Task<ImportResult> ImportDataService::importSystems(QString companyId, QString defaultSystemType,
                                                           FieldMapping mapping, ImportTable table)
{
    const QString userId = signedInUserId(m_client);
    auto readingCustomers = readCompanyRows(m_client, QStringLiteral("customers"), CustomerService::recordColumns(), companyId);
    const QList<QJsonObject> customerRows = co_await std::move(readingCustomers);
    auto readingSystems = readCompanyRows(m_client, QStringLiteral("systems"), kSystemColumns, companyId);
    const QList<QJsonObject> systemRows = co_await std::move(readingSystems);
    QList<Customer> customers;
    customers.reserve(customerRows.size());
    for (const QJsonObject &row : customerRows)
        customers.append(Customer::fromMap(row));
    QList<SecuritySystem> systems;
    systems.reserve(systemRows.size() + table.rows.size());
    for (const QJsonObject &row : systemRows)
        systems.append(SecuritySystem::fromMap(row));

    ImportResult result;
    result.totalRows = int(table.rows.size());
    for (qsizetype index = 0; index < table.rows.size(); ++index) {
        const int rowNumber = int(index) + 2;
        try {
            const QStringList &cells = table.rows.at(index);
            const auto cell = [&](const char *key) { return mapped(mapping, cells, QString::fromLatin1(key)); };
            const QString name = cell("name");
            if (name.isEmpty())
                throw AppException(QStringLiteral("manca il nome impianto"));
            const std::optional<Customer> customer =
                resolveCustomer(customers, cell("customer_id"), cell("customer_email"), cell("customer_name"));
            if (!customer)
                throw AppException(QStringLiteral("cliente non trovato"));
            const QString serial = cell("serial_number");
            const QString lowerName = name.toLower();
            bool duplicate = false;
            for (const SecuritySystem &system : std::as_const(systems)) {
                const QString storedSerial = trim(system.serialNumber().value_or(QString()));
                if (!serial.isEmpty() && !storedSerial.isEmpty())
                    duplicate = serial.compare(storedSerial, Qt::CaseInsensitive) == 0;
                else
                    duplicate = system.customerId() == customer->id() && normalize(system.name()) == lowerName;
                if (duplicate)
                    break;
            }
            if (duplicate) {
                ++result.skipped;
                continue;
            }
            // The row's own location wins; else the customer's.
            const auto withCustomerFallback = [&](const char *key, const std::optional<QString> &fallback) {
                const QString own = cell(key);
                return own.isEmpty() ? trim(fallback.value_or(QString())) : own;
            };
            const QJsonObject values{
                {QStringLiteral("company_id"), companyId},
                {QStringLiteral("customer_id"), customer->id()},
                {QStringLiteral("site_id"), QJsonValue()},
                {QStringLiteral("system_type"), normalizeSystemType(cell("system_type"), defaultSystemType)},
                {QStringLiteral("name"), name},
                {QStringLiteral("brand"), textOrNull(cell("brand"))},
                {QStringLiteral("model"), textOrNull(cell("model"))},
                {QStringLiteral("serial_number"), textOrNull(serial)},
                {QStringLiteral("address"), textOrNull(withCustomerFallback("address", customer->address()))},
                {QStringLiteral("city"), textOrNull(withCustomerFallback("city", customer->city()))},
                {QStringLiteral("province"), textOrNull(withCustomerFallback("province", customer->province()))},
                {QStringLiteral("postal_code"), textOrNull(withCustomerFallback("postal_code", customer->postalCode()))},
                {QStringLiteral("notes"), textOrNull(cell("notes"))},
                {QStringLiteral("created_by"), userId},
            };
            auto inserting = m_client.from(QStringLiteral("systems")).insert(values).select(kSystemColumns).single();
            const QJsonObject inserted = co_await std::move(inserting);
            systems.append(SecuritySystem::fromMap(inserted));
            ++result.imported;
        } catch (const std::exception &error) {
            result.errors.append(rowError(rowNumber, error));
        }
    }
    co_return result;
}

QString ImportDataService::normalizeHeader(const QString &header)
{
    return normalizeHeader(header, true);
}

QString ImportDataService::normalizeHeader(const QString &header, bool foldSlashes)
{
    const QString lower = trim(header).toLower();
    QString out;
    out.reserve(lower.size());
    bool inSeparator = false;
    for (const QChar c : lower) {
        if (c == u'_' || c == u'-' || (foldSlashes && c == u'/')) {
            if (!inSeparator)
                out.append(u' ');
            inSeparator = true;
            continue;
        }
        inSeparator = false;
        switch (c.unicode()) {
        case u'à': out.append(u'a'); break;
        case u'è':
        case u'é': out.append(u'e'); break;
        case u'ì': out.append(u'i'); break;
        case u'ò': out.append(u'o'); break;
        case u'ù': out.append(u'u'); break;
        default: out.append(c);
        }
    }
    return collapseWhiteSpace(out);
}

QString ImportDataService::normalize(const QString &text)
{
    return trim(text).toLower();
}

QString ImportDataService::detectCustomerType(const QString &company, const QString &typeCell,
                                              const QString &defaultType, const QString &first, const QString &full,
                                              const QString &last, const QString &taxCode, const QString &vatNumber)
{
    if (!vatNumber.isEmpty())
        return QStringLiteral("company");
    if (looksLikePersonalFiscalCode(taxCode))
        return QStringLiteral("private");
    const QString type = normalize(typeCell);
    if (!type.isEmpty()) {
        if (containsAny(type, {u"aziend", u"company", u"societ", u"business"}))
            return QStringLiteral("company");
        if (containsAny(type, {u"privat", u"person", u"consumer"}))
            return QStringLiteral("private");
    }
    if (!trim(company).isEmpty())
        return QStringLiteral("company");
    if (!trim(first).isEmpty() || !trim(last).isEmpty())
        return QStringLiteral("private");
    if (looksLikeCompanyName(full))
        return QStringLiteral("company");
    return defaultType;
}

bool ImportDataService::looksLikePersonalFiscalCode(const QString &taxCode)
{
    if (taxCode.size() != 16)
        return false;
    for (const QChar c : taxCode)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

bool ImportDataService::looksLikeCompanyName(const QString &fullName)
{
    QString text = normalize(fullName);
    text.replace(u'.', u' ').replace(u',', u' ');
    text = collapseWhiteSpace(text);
    if (trim(text).isEmpty())
        return false;
    const QString padded = u' ' + text + u' ';
    return containsAny(padded, {u" srl", u" s r l", u" spa", u" s p a", u" snc", u" s n c", u" sas", u" s a s",
                                u" sapa", u" società", u" societa", u" cooperativa", u" impresa", u" azienda",
                                u" studio ", u" associazione", u" fondazione", u" ente "});
}

std::pair<QString, QString> ImportDataService::splitFullName(const QString &fullName, bool nameFirst,
                                                             bool surnameFirst, const QString &taxCode)
{
    const QString text = collapseWhiteSpace(trim(fullName));
    if (text.isEmpty())
        return {};
    if (text.contains(u',')) {
        const QStringList pieces = text.split(u',');
        if (pieces.size() >= 2) {
            const QString before = trim(pieces.first());
            // "Rossi, Maria, Luisa": the names after the first comma, one blank between them.
            QStringList names;
            for (const QString &piece : pieces.mid(1))
                if (const QString name = trim(piece); !name.isEmpty())
                    names.append(name);
            const QString after = names.join(u' ');
            if (!before.isEmpty() && !after.isEmpty())
                return {after, before};
        }
    }
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    const qsizetype count = words.size();
    if (count == 1)
        return {words.first(), QString()};

    if (looksLikePersonalFiscalCode(taxCode)) {
        const QString surnameCode = taxCode.left(3);
        const QString firstNameCode = taxCode.mid(3, 3);
        int bestScore = -1;
        std::pair<QString, QString> best;
        for (qsizetype k = 1; k < count; ++k) {
            const QString head = joinWords(words, 0, k);
            const QString tail = joinWords(words, k, count);
            const int scoreA = matches(nameCode(tail, NameRule::surname), surnameCode)
                + matches(nameCode(head, NameRule::firstName), firstNameCode);
            if (scoreA > bestScore) {
                bestScore = scoreA;
                best = {head, tail};
            }
            const int scoreB = matches(nameCode(head, NameRule::surname), surnameCode)
                + matches(nameCode(tail, NameRule::firstName), firstNameCode);
            if (scoreB > bestScore) {
                bestScore = scoreB;
                best = {tail, head};
            }
        }
        if (bestScore > 3)
            return best;
    }
    if (surnameFirst)
        return {joinWords(words, 1, count), words.first()};
    if (nameFirst)
        return {words.first(), joinWords(words, 1, count)};
    const bool firstUpper = isAllUpperWord(words.first());
    const bool lastUpper = isAllUpperWord(words.last());
    if (firstUpper && !lastUpper)
        return {joinWords(words, 1, count), words.first()};
    if (lastUpper && !firstUpper)
        return {joinWords(words, 0, count - 1), words.last()};
    return {words.first(), joinWords(words, 1, count)};
}

bool ImportDataService::isAllUpperWord(const QString &word)
{
    QString letters;
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= 0xC0 && u <= 0xD6) || (u >= 0xD8 && u <= 0xF6)
            || (u >= 0xF8 && u <= 0xFF))
            letters.append(c);
    }
    return !letters.isEmpty() && letters == letters.toUpper();
}

QString ImportDataService::nameCode(const QString &part, NameRule rule)
{
    QString consonants;
    QString vowels;
    for (const QChar c : part.toUpper()) {
        if (c < u'A' || c > u'Z')
            continue;
        if (QStringView(u"AEIOU").contains(c))
            vowels.append(c);
        else
            consonants.append(c);
    }
    QString code;
    if (rule == NameRule::firstName && consonants.size() >= 4)
        code = QString(consonants.at(0)) + consonants.at(2) + consonants.at(3);
    else
        code = consonants + vowels;
    return (code + QStringLiteral("XXX")).left(3);
}

QString ImportDataService::normalizeSystemType(const QString &typeCell, const QString &defaultType)
{
    const QString t = normalize(typeCell);
    if (t.isEmpty())
        return defaultType;
    if (containsAny(t, {u"intrus", u"allarm", u"antifur"}))
        return QStringLiteral("intrusion");
    if (containsAny(t, {u"cctv", u"video", u"telecam"}))
        return QStringLiteral("cctv");
    if (containsAny(t, {u"fire", u"incend"}))
        return QStringLiteral("fire");
    if (t.contains(u"access"))
        return QStringLiteral("access_control");
    if (containsAny(t, {u"rete", u"network", u"ethernet"}) || t == u"lan")
        return QStringLiteral("network");
    if (containsAny(t, {u"fonia", u"telefon", u"voip", u"voice"}))
        return QStringLiteral("voice");
    if (containsAny(t, {u"domot", u"home automation"}))
        return QStringLiteral("home_automation");
    return defaultType;
}

std::optional<Customer> ImportDataService::resolveCustomer(const QList<Customer> &customers, const QString &customerId,
                                                           const QString &customerEmail, const QString &customerName)
{
    if (!customerId.isEmpty())
        for (const Customer &customer : customers)
            if (customer.id() == customerId)
                return customer;
    const QString email = customerEmail.toLower();
    if (!email.isEmpty())
        for (const Customer &customer : customers)
            if (normalize(customer.email().value_or(QString())) == email)
                return customer;
    const QString name = customerName.toLower();
    if (!name.isEmpty()) {
        std::optional<Customer> found;
        for (const Customer &customer : customers) {
            if (normalize(customer.displayName()) != name)
                continue;
            if (found)
                return std::nullopt; // a name two customers share names neither
            found = customer;
        }
        return found;
    }
    return std::nullopt;
}
