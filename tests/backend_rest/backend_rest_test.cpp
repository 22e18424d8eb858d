/*
 * Sends REST requests to handleRest over a real PostgreSQL connection and compares status,
 * headers, JSON and stored rows with expected values. The tables and functions are created once
 * under a random prefix, and the test texts name them through the {p} marker, which is expanded
 * just before use. Requests run in a transaction that takes on a database role and is rolled back
 * when its object goes out of scope, so the cases can rely on the same seeded rows. Data slots
 * supply the rows for the table-driven slots of the same name. Where stored data matters, the
 * check returns to the login role inside the same transaction, because uncommitted changes are
 * visible only there.
 */
#include "rest/rest_handler.h"
#include "rest_test_database.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QString>
#include <QTest>

#include <random>
#include <stdexcept>

using morvane::backend::handleRest;
using morvane::backend::RestRequest;
using morvane::backend::RestResponse;
using morvane::test::execOrThrow;
using json = nlohmann::json;

namespace {

// One answer in the forms the tests compare: the untouched text, the parsed JSON, and the headers
// as a map for lookup by name.
struct Reply
{
    int status = 0;
    std::string raw;
    // Stays JSON null when the response has no body, which lets updateAndDelete tell a 204 from an
    // answer with content.
    json body;
    std::map<std::string, std::string> headers;
};

// "{c}" and friends in a case stand for this run's table names.
std::string expand(std::string text, const std::string &prefix)
{
    // The search restarts at the beginning after each replacement, so the prefix must not contain
    // {p} itself or the loop would not end. With prefix rt42, "{p}_jobs!{p}_x" becomes
    // "rt42_jobs!rt42_x".
    for (std::size_t at = text.find("{p}"); at != std::string::npos; at = text.find("{p}"))
        text.replace(at, 3, prefix);
    return text;
}

// Splits at & first and then at the first = of each part, keeping order and repeated keys.
// "id=gt.0&id=lt.3" gives two pairs with the key id. Nothing is percent-decoded, so test queries
// are written in plain text and a value cannot contain &.
std::vector<std::pair<std::string, std::string>> splitQuery(const std::string &query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // start may equal the size after a trailing &; substr then returns an empty part, which is
    // skipped, and the missing next & ends the loop. An empty query gives no pairs.
    while (!query.empty() && start <= query.size()) {
        const std::size_t amp = query.find('&', start);
        const std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const std::size_t eq = part.find('=');
        // A part without = becomes a key with an empty value. Later = signs stay in the value:
        // "name=eq.x' OR '1'='1" gives the key name and the value "eq.x' OR '1'='1".
        if (!part.empty())
            pairs.push_back({part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1)});
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return pairs;
}

// Keeps the order of the rows, which the ordering tests depend on. A row without an integer id
// makes at() or get() throw, so the request must select id.
std::vector<int> ids(const json &rows)
{
    std::vector<int> result;
    for (const json &row : rows)
        result.push_back(row.at("id").get<int>());
    return result;
}

// Comparing dumped text makes a failed QCOMPARE print both documents. nlohmann::json sorts object
// keys by default, so key order in the response does not matter, while array order does.
QString jsonText(const json &value)
{
    return QString::fromStdString(value.dump());
}

// Joins ids as "2,5,6"; no ids give an empty string, which is how the data rows write an empty
// result.
QString idsText(const std::vector<int> &values)
{
    QStringList parts;
    for (int value : values)
        parts << QString::number(value);
    return parts.join(QLatin1Char(','));
}

} // namespace

// One request inside a transaction that runs as the given role, as the server does; rolled back at the end.
class RestTransaction
{
public:
    // BEGIN has to come first, since SET LOCAL and the transaction-local settings last only until
    // the transaction ends. The role is joined into the SQL as it is, so it must be a plain role
    // name.
    RestTransaction(PGconn *connection, std::string prefix, const char *role = "authenticated")
        : m_connection(connection), m_prefix(std::move(prefix)), m_role(role)
    {
        execOrThrow(m_connection, "BEGIN");
        execOrThrow(m_connection, std::string("SET LOCAL ROLE ") + m_role);
        // Sets the claims both as one JSON object, such as {"role":"anon"}, and as a separate role
        // setting. The last argument of set_config, true, ties them to this transaction so that
        // they don't reach the next test.
        execOrThrow(m_connection, std::string("SELECT set_config('request.jwt.claims', '{\"role\":\"") + m_role
                                      + "\"}', true), set_config('request.jwt.claim.role', '" + m_role + "', true)");
    }
    // The result is freed without being checked. ROLLBACK also clears a transaction that an SQL
    // error has aborted, and if the transaction has already ended PostgreSQL answers with just a
    // warning.
    ~RestTransaction() { PQclear(PQexec(m_connection, "ROLLBACK")); }

    // Expands {p} in path, query and body, but not in headers. It can be called several times on
    // one object, and later calls then see the rows that earlier ones wrote.
    Reply call(const std::string &method, const std::string &path, const std::string &query = {},
               std::map<std::string, std::string> headers = {}, const std::string &body = {}, bool commitWithRead = false)
    {
        RestRequest request;
        request.commitWithRead = commitWithRead;
        request.method = method;
        request.path = expand(path, m_prefix);
        // The prefix is expanded before the split, so a marker works in keys too, as in
        // "{p}_jobs.order=title.desc".
        request.query = splitQuery(expand(query, m_prefix));
        request.headers = std::move(headers);
        request.body = expand(body, m_prefix);
        const RestResponse response = handleRest(m_connection, request);
        Reply reply;
        reply.status = response.status;
        reply.raw = response.body;
        // Names are kept exactly as the handler gives them, so lookups must match their case, as
        // with "Content-Range". If a name came twice, the later value would win.
        for (const auto &[name, value] : response.headers)
            reply.headers[name] = value;
        // Parsing an empty text would throw, so the body is left null then. Any other text has to
        // be valid JSON, or parse() throws.
        if (!response.body.empty())
            reply.body = json::parse(response.body);
        return reply;
    }

    // A check as the owner, after the request (only when the request succeeded).
    std::string ownerValue(const std::string &sql)
    {
        // RESET ROLE goes back to the login role, which created the tables, while staying in the
        // open transaction. That is why it sees rows the request has just written. After a failed
        // SQL statement PostgreSQL would refuse this command too, so callers skip it for refused
        // requests.
        execOrThrow(m_connection, "RESET ROLE");
        const std::string value = execOrThrow(m_connection, expand(sql, m_prefix));
        // Restores the request role so that a further call() on the same object runs with the
        // tested privileges again, as insertAndDefaults needs.
        execOrThrow(m_connection, std::string("SET LOCAL ROLE ") + m_role);
        return value;
    }

private:
    // Borrowed from the test class, which closes it in cleanupTestCase; this object must be gone
    // before then.
    PGconn *m_connection;
    std::string m_prefix;
    // Only the pointer is kept, so the text must outlive the object. The callers pass string
    // literals.
    const char *m_role;
};

// Qt Test runs initTestCase first, then the test slots in order of declaration, and
// cleanupTestCase last. A slot ending in _data fills the table for the slot it is named after,
// which then runs once per row.
class BackendRestTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void filters_data();
    void filters();
    void order_data();
    void order();
    void paging_data();
    void paging();
    void embeds();
    void ambiguousAndHintedEmbed();
    void singleObject_data();
    void singleObject();
    void insertAndDefaults();
    void upsert_data();
    void upsert();
    void updateAndDelete_data();
    void updateAndDelete();
    void errors_data();
    void errors();
    void privileges();
    void newTableSeenAfterCacheFilled();
    void rpc_data();
    void rpc();
    void injectionNeverExecutes_data();
    void injectionNeverExecutes();
    void readsPreparedOnTheConnection();

private:
    // Returning the temporary directly matters: C++17 builds it in the caller's variable, so no
    // second object exists whose destructor would roll the transaction back early.
    RestTransaction transaction(const char *role = "authenticated") { return RestTransaction(m_connection, m_prefix, role); }
    // Runs as the login role. Called while no RestTransaction is open, its changes are committed
    // and stay until cleanupTestCase drops them.
    void ownerExec(const std::string &sql) { execOrThrow(m_connection, expand(sql, m_prefix)); }

    // Null until initTestCase has connected, which is how cleanupTestCase knows whether there is
    // anything to clean up.
    PGconn *m_connection = nullptr;
    std::string m_prefix;
};

// Builds the fixtures shared by the other slots. If a check fails here, Qt Test does not run the
// test functions, so they can count on the connection and the seeded rows.
void BackendRestTest::initTestCase()
{
    m_connection = PQconnectdb(morvane::test::restTestConninfo().c_str());
    QVERIFY2(PQstatus(m_connection) == CONNECTION_OK, PQerrorMessage(m_connection));
    std::random_device device;
    // Gives "rt" and up to nine digits, so runs sharing a database are unlikely to collide. Lower
    // case survives PostgreSQL's folding of unquoted names, and the short prefix keeps generated
    // names such as {p}_customers_id_seq below the 63-byte limit, past which they would be cut and
    // the grants would miss them.
    m_prefix = "rt" + std::to_string(device() % 1000000000u);
    try {
        // The expected values in the data slots come from these rows, so a change here means
        // recalculating them. Customer 3 has no score and customer 5 no city, for the null cases.
        // Customers 1, 2 and 6 have jobs; 3, 4 and 5 have none. Profiles are reached from members
        // by two foreign keys, and from settings by a key that is also the primary key. Explicit
        // ids don't advance a serial sequence, hence the setval calls: the next customer gets 7
        // and the next job 5.
        ownerExec(R"SQL(
CREATE TABLE {p}_customers (id serial PRIMARY KEY, name text NOT NULL, city text, score int,
                            created_at timestamptz NOT NULL DEFAULT now());
CREATE TABLE {p}_jobs (id serial PRIMARY KEY, customer_id int REFERENCES {p}_customers(id), title text UNIQUE,
                       status text NOT NULL DEFAULT 'open');
CREATE TABLE {p}_profiles (id int PRIMARY KEY, full_name text);
CREATE TABLE {p}_settings (profile_id int PRIMARY KEY REFERENCES {p}_profiles(id), theme text);
CREATE TABLE {p}_members (id serial PRIMARY KEY,
                          user_id int CONSTRAINT {p}_members_user_id_fkey REFERENCES {p}_profiles(id),
                          invited_by int CONSTRAINT {p}_members_invited_by_fkey REFERENCES {p}_profiles(id));
CREATE TABLE {p}_secret (id int PRIMARY KEY);
CREATE TABLE {p}_canary (id int PRIMARY KEY);
INSERT INTO {p}_canary VALUES (1);
INSERT INTO {p}_customers (id, name, city, score) VALUES
  (1, 'Rossi, Mario', 'Milano', 10), (2, 'Bianchi (SRL)', 'Roma', 20), (3, 'O''Brien "Q"', 'Torino', NULL),
  (4, 'Città Àlfa', 'Milano', 5), (5, 'Verdi', NULL, 30), (6, 'Robert''); DROP TABLE {p}_canary;--', 'Roma', 1);
SELECT setval('{p}_customers_id_seq', 6);
INSERT INTO {p}_jobs (id, customer_id, title, status) VALUES
  (1, 1, 'job a', 'open'), (2, 1, 'job b', 'closed'), (3, 2, 'job c', 'open'), (4, 6, 'job d', 'closed');
SELECT setval('{p}_jobs_id_seq', 4);
INSERT INTO {p}_profiles VALUES (1, 'Anna'), (2, 'Bruno');
INSERT INTO {p}_settings VALUES (1, 'dark');
INSERT INTO {p}_members (id, user_id, invited_by) VALUES (1, 2, 1);
GRANT SELECT, INSERT, UPDATE, DELETE ON {p}_customers, {p}_jobs, {p}_profiles, {p}_settings, {p}_members, {p}_canary
  TO authenticated;
-- Its own sequences only: a grant on all of them rewrites the sequences other tests make meanwhile.
GRANT USAGE ON SEQUENCE {p}_customers_id_seq, {p}_jobs_id_seq, {p}_members_id_seq TO authenticated;
REVOKE ALL ON {p}_customers, {p}_jobs, {p}_profiles, {p}_settings, {p}_members, {p}_secret, {p}_canary FROM anon;
REVOKE ALL ON {p}_secret FROM authenticated;
CREATE FUNCTION {p}_add(a int, b int DEFAULT 1) RETURNS int LANGUAGE sql AS $$ SELECT a + b $$;
CREATE FUNCTION {p}_customers_in(city_name text) RETURNS SETOF {p}_customers LANGUAGE sql STABLE
  AS $$ SELECT * FROM {p}_customers WHERE city = city_name $$;
CREATE FUNCTION {p}_summary(cid int) RETURNS TABLE(name text, jobs bigint) LANGUAGE sql STABLE
  AS $$ SELECT c.name, (SELECT count(*) FROM {p}_jobs j WHERE j.customer_id = c.id) FROM {p}_customers c WHERE c.id = cid $$;
CREATE FUNCTION {p}_one_customer(cid int) RETURNS {p}_customers LANGUAGE sql STABLE
  AS $$ SELECT * FROM {p}_customers WHERE id = cid $$;
CREATE FUNCTION {p}_touch(cid int) RETURNS void LANGUAGE sql AS $$ UPDATE {p}_customers SET score = -1 WHERE id = cid $$;
CREATE FUNCTION {p}_names() RETURNS SETOF text LANGUAGE sql AS $$ VALUES ('b'), ('a'), ('c') $$;
CREATE FUNCTION {p}_count_ids(ids int[], tag jsonb DEFAULT NULL) RETURNS int LANGUAGE sql
  AS $$ SELECT cardinality(ids) + coalesce((tag->>'extra')::int, 0) $$;
CREATE FUNCTION {p}_fail(reason text) RETURNS int LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'Rifiutato: %', reason; END $$;
-- Functions are executable only where granted by name, as every migration grants them.
GRANT EXECUTE ON FUNCTION {p}_add, {p}_customers_in, {p}_summary, {p}_one_customer, {p}_touch, {p}_names, {p}_count_ids,
  {p}_fail TO authenticated;
)SQL");
    } catch (const std::exception &error) {
        // Turns an SQL error into a failed initTestCase that shows the database's message.
        QFAIL(error.what());
    }
}

// Also runs after a setup that stopped half way, so the drops use IF EXISTS.
void BackendRestTest::cleanupTestCase()
{
    if (!m_connection)
        return;
    try {
        // Functions go before tables: two of them return the {p}_customers row type, and DROP
        // TABLE without CASCADE refuses while they depend on it.
        ownerExec("DROP FUNCTION IF EXISTS {p}_add, {p}_customers_in, {p}_summary, {p}_one_customer, {p}_touch, "
                  "{p}_names, {p}_count_ids, {p}_fail");
        // {p}_late exists only once newTableSeenAfterCacheFilled has run. The serial sequences
        // belong to their tables and go with them.
        ownerExec("DROP TABLE IF EXISTS {p}_members, {p}_settings, {p}_profiles, {p}_jobs, {p}_customers, {p}_secret, "
                  "{p}_canary, {p}_late");
    } catch (const std::exception &error) {
        // An error is only reported, so that the connection below is still closed. A connection
        // that failed to open also ends up here and still needs PQfinish.
        qWarning("cleanup: %s", error.what());
    }
    PQfinish(m_connection);
}

// Scores by id are 10, 20, null, 5, 30 and 1; cities are Milano, Roma, Torino, Milano, null and
// Roma. The expected ids follow from these.
void BackendRestTest::filters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");   // ids in ascending order
    QTest::newRow("eq plain")                    << "name=eq.Verdi" << "5";
    QTest::newRow("eq value with comma")         << "name=eq.Rossi, Mario" << "1";
    QTest::newRow("eq unicode")                  << "name=eq.Città Àlfa" << "4";
    // Quotes that don't open the value are ordinary characters, so this matches the name O'Brien
    // "Q" with its quotes.
    QTest::newRow("eq value with quote is data") << "name=eq.O'Brien \"Q\"" << "3";
    QTest::newRow("eq quoted with comma")        << "name=eq.\"Rossi, Mario\"" << "1";
    // Once C++ has read the literal, the value is "O'Brien \"Q\"" in outer double quotes: those
    // are removed and each \" inside stands for a quote.
    QTest::newRow("eq quoted with escapes")      << "name=eq.\"O'Brien \\\"Q\\\"\"" << "3";
    // The star works as a wildcard inside quotes as well, and the parentheses are literal.
    // Ignoring case, the pattern finds "Bianchi (SRL)".
    QTest::newRow("ilike quoted pattern")        << "name=ilike.\"*(srl)\"" << "2";
    // In SQL a null score compared with 10 gives null, not true, so customer 3 is absent although
    // its score is not 10.
    QTest::newRow("neq drops nulls")             << "score=neq.10" << "2,4,5,6";
    QTest::newRow("gt")                          << "score=gt.10" << "2,5";
    QTest::newRow("gte")                         << "score=gte.10" << "1,2,5";
    QTest::newRow("lt")                          << "score=lt.10" << "4,6";
    QTest::newRow("lte")                         << "score=lte.5" << "4,6";
    QTest::newRow("like with star")              << "name=like.R*" << "1,6";
    QTest::newRow("ilike unicode")               << "name=ilike.*CITTÀ*" << "4";
    QTest::newRow("is null")                     << "city=is.null" << "5";
    QTest::newRow("not is null")                 << "city=not.is.null" << "1,2,3,4,6";
    QTest::newRow("in quoted comma and parens")  << "name=in.(\"Rossi, Mario\",\"Bianchi (SRL)\")" << "1,2";
    QTest::newRow("in escaped quote")            << "name=in.(\"O'Brien \\\"Q\\\"\",Verdi)" << "3,5";
    QTest::newRow("in unquoted value with quotes") << "name=in.(O'Brien \"Q\",Verdi)" << "3,5";
    // The quote is not at the start of the item, so it doesn't protect the comma. The list holds
    // x"y and Verdi, and only the second exists.
    QTest::newRow("in quote then comma is data") << "name=in.(x\"y,Verdi)" << "5";
    QTest::newRow("in numbers")                  << "id=in.(2,4,99)" << "2,4";
    // Scores 10 and 20 are excluded, and the null score of customer 3 is neither in nor out of the
    // list, which leaves 5, 30 and 1.
    QTest::newRow("not in keeps null out")       << "score=not.in.(10,20)" << "4,5,6";
    QTest::newRow("two filters are and")         << "city=eq.Milano&score=gt.6" << "1";
    QTest::newRow("or")                          << "or=(city.eq.Roma,score.gt.25)" << "2,5,6";
    // The first branch gives customer 1. The nested one needs a score above 15 and no city, which
    // only customer 5 has.
    QTest::newRow("or with nested and")          << "or=(name.eq.\"Rossi, Mario\",and(score.gt.15,city.is.null))" << "1,5";
    QTest::newRow("or quoted parens")            << "or=(name.eq.\"Bianchi (SRL)\",city.eq.Torino)" << "2,3";
    QTest::newRow("or with in inside")           << "or=(id.in.(1,2),name.eq.Verdi)" << "1,2,5";
    QTest::newRow("or unquoted value with quotes") << "or=(name.eq.O'Brien \"Q\",id.eq.1)" << "1,3";
    // Negates the whole group: customers 1 and 4 are in Milano and 5 has no city, so 2, 3 and 6
    // remain.
    QTest::newRow("not.or")                      << "not.or=(city.eq.Milano,city.is.null)" << "2,3,6";
    // Here not belongs to one member of the group: 2, 3 and 6 lie outside Milano, and id 1 is
    // added by the other member.
    QTest::newRow("or with negated member")      << "or=(city.not.eq.Milano,id.eq.1)&city=not.is.null" << "1,2,3,6";
    QTest::newRow("and with unicode")            << "and=(name.ilike.*àlfa,city.eq.Milano)" << "4";
    // The name of customer 6 was seeded with the same {p} marker, so both texts expand to the same
    // table name and compare equal.
    QTest::newRow("injection text matches only itself")
        << "name=eq.Robert'); DROP TABLE {p}_canary;--" << "6";
    // The value is the whole text after eq., including its = signs. No customer has that name, so
    // the answer is empty; were it read as a condition, rows would come back.
    QTest::newRow("classic or 1=1 is a literal") << "name=eq.x' OR '1'='1" << "";
}

void BackendRestTest::filters()
{
    QFETCH(QString, query);
    QFETCH(QString, expected);
    RestTransaction tx = transaction();
    // The fixed ascending order lets the data rows list ids without saying how the filter finds
    // them. The case's query is added last and may hold several parameters.
    const Reply reply = tx.call("GET", "{p}_customers", "select=id&order=id.asc&" + query.toStdString());
    QVERIFY2(reply.status == 200, reply.raw.c_str());
    QCOMPARE(idsText(ids(reply.body)), expected);
}

void BackendRestTest::order_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("expected");
    QTest::newRow("desc nulls last")          << "score.desc.nullslast" << "5,2,1,4,6,3";
    QTest::newRow("asc nulls first")          << "score.asc.nullsfirst" << "3,6,4,1,2,5";
    // Without a nulls option PostgreSQL treats null as larger than any value, so it comes first in
    // descending order.
    QTest::newRow("desc default puts nulls first") << "score.desc" << "3,5,2,1,4,6";
    // The second key decides inside a city: Milano gives 4,1 and Roma 6,2, then Torino 3, and the
    // missing city comes last.
    QTest::newRow("two keys")                 << "city.asc.nullslast,id.desc" << "4,1,6,2,3,5";
}

void BackendRestTest::order()
{
    QFETCH(QString, order);
    QFETCH(QString, expected);
    RestTransaction tx = transaction();
    const Reply reply = tx.call("GET", "{p}_customers", "select=id&order=" + order.toStdString());
    QVERIFY2(reply.status == 200, reply.raw.c_str());
    QCOMPARE(idsText(ids(reply.body)), expected);
}

// Content-Range is written first-last/total with positions counted from zero, and * stands for a
// part that is not known.
void BackendRestTest::paging_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("range");       // Range header, empty for none
    QTest::addColumn<bool>("count");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentRange");
    QTest::addColumn<QString>("expected");
    // Offset 1 with limit 2 covers positions 1 and 2, which are ids 2 and 3. As they are not all
    // six rows, the status is 206.
    QTest::newRow("limit offset counted")   << "limit=2&offset=1" << "" << true << 206 << "1-2/6" << "2,3";
    QTest::newRow("range header counted")   << "" << "0-3" << true << 206 << "0-3/6" << "1,2,3,4";
    // The range may reach past the data: the header reports the rows really returned, and a
    // complete result gets 200.
    QTest::newRow("range covers everything")<< "" << "0-999" << true << 200 << "0-5/6" << "1,2,3,4,5,6";
    // Without a requested count the total is unknown, so the status is 200 even though the limit
    // cut the result.
    QTest::newRow("uncounted")              << "limit=2" << "" << false << 200 << "0-1/*" << "1,2";
    QTest::newRow("empty counted")          << "name=eq.nobody" << "" << true << 200 << "*/0" << "";
    QTest::newRow("empty uncounted")        << "name=eq.nobody" << "" << false << 200 << "*/*" << "";
    // The total counts the rows that pass the filter, two in Milano, and not the whole table.
    QTest::newRow("filtered total")         << "city=eq.Milano&limit=1" << "" << true << 206 << "0-0/2" << "1";
    // An offset equal to the total is still accepted and gives an empty page. One step further,
    // offset 7, is the 416 case in errors_data.
    QTest::newRow("offset at the end")      << "offset=6" << "" << true << 206 << "*/6" << "";
    // The page is where both limits overlap: the range allows positions 1 to 10 and the limit
    // positions 0 to 2, which leaves 1 and 2.
    QTest::newRow("range and limit narrow") << "limit=3" << "1-10" << true << 206 << "1-2/6" << "2,3";
}

void BackendRestTest::paging()
{
    QFETCH(QString, query);
    QFETCH(QString, range);
    QFETCH(bool, count);
    QFETCH(int, status);
    QFETCH(QString, contentRange);
    QFETCH(QString, expected);
    std::map<std::string, std::string> headers;
    // No range headers are sent for cases that page by query or not at all. Request header names
    // are given in lower case.
    if (!range.isEmpty()) {
        headers["range"] = range.toStdString();
        headers["range-unit"] = "items";
    }
    if (count)
        headers["prefer"] = "count=exact";
    RestTransaction tx = transaction();
    Reply reply = tx.call("GET", "{p}_customers", "select=id&order=id&" + query.toStdString(), headers);
    QCOMPARE(reply.status, status);
    // at() throws when the header is missing, so a response without Content-Range can't pass.
    QCOMPARE(QString::fromStdString(reply.headers.at("Content-Range")), contentRange);
    QCOMPARE(idsText(ids(reply.body)), expected);
}

void BackendRestTest::embeds()
{
    RestTransaction tx = transaction();

    // Many-to-one answers an object, under its alias.
    Reply reply = tx.call("GET", "{p}_jobs", "select=id,title,customer:{p}_customers(id,name)&id=eq.3");
    QVERIFY2(reply.status == 200, reply.raw.c_str());
    QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"j([{"id":3,"title":"job c","customer":{"id":2,"name":"Bianchi (SRL)"}}])j")));

    // One-to-many answers an array, ordered and filtered inside; parents without children keep an empty array.
    reply = tx.call("GET", "{p}_customers",
                    "select=id,{p}_jobs(title)&id=in.(1,5)&order=id&{p}_jobs.order=title.desc");
    // Customer 1 owns "job a" and "job b", reversed by the order on the embedded table. Customer 5
    // has no jobs.
    QCOMPARE(jsonText(reply.body), jsonText(json::parse(expand(R"([{"id":1,"{p}_jobs":[{"title":"job b"},{"title":"job a"}]},{"id":5,"{p}_jobs":[]}])", m_prefix))));

    // A filter on the embedded table narrows the array but keeps the parent...
    reply = tx.call("GET", "{p}_customers", "select=id,jobs:{p}_jobs(title)&order=id&jobs.status=eq.open&id=in.(1,6)");
    // "job b" is closed and drops out of customer 1's array. Customer 6 has just the closed "job
    // d", so its array is empty.
    QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"([{"id":1,"jobs":[{"title":"job a"}]},{"id":6,"jobs":[]}])")));
    // ...and with !inner drops the parents without a match.
    reply = tx.call("GET", "{p}_customers", "select=id,jobs:{p}_jobs!inner(title)&order=id&jobs.status=eq.open");
    // The open jobs are 1 and 3, owned by customers 1 and 2; the other four customers disappear.
    QCOMPARE(idsText(ids(reply.body)), QString("1,2"));

    // Inner many-to-one filtered on the parent side.
    reply = tx.call("GET", "{p}_jobs", "select=id,c:{p}_customers!inner(city)&c.city=eq.Roma&order=id");
    QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"([{"id":3,"c":{"city":"Roma"}},{"id":4,"c":{"city":"Roma"}}])")));

    // A to-one embed that a filter excludes is null, the row stays.
    reply = tx.call("GET", "{p}_jobs", "select=id,c:{p}_customers(city)&c.city=eq.Roma&id=in.(1,3)&order=id");
    // Job 1 belongs to a customer in Milano, so its embed becomes null. Job 3 belongs to customer
    // 2 in Roma.
    QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"([{"id":1,"c":null},{"id":3,"c":{"city":"Roma"}}])")));

    // A referencing key that is also unique makes the reverse direction one-to-one: an object.
    reply = tx.call("GET", "{p}_profiles", "select=id,s:{p}_settings(theme)&order=id");
    QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"([{"id":1,"s":{"theme":"dark"}},{"id":2,"s":null}])")));

    // Nested embed two levels down, and null filtering on an embed.
    reply = tx.call("GET", "{p}_customers",
                    "select=id,jobs:{p}_jobs(id,owner:{p}_customers(name))&id=eq.2");
    // The path returns to the table it started from, so the inner use of {p}_customers has to be
    // kept apart from the outer one.
    QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"j([{"id":2,"jobs":[{"id":3,"owner":{"name":"Bianchi (SRL)"}}]}])j")));
    reply = tx.call("GET", "{p}_customers", "select=id,jobs:{p}_jobs(id)&jobs=is.null&order=id");
    // Testing the embed itself for null selects the parents with no related row; jobs exist for
    // customers 1, 2 and 6.
    QCOMPARE(idsText(ids(reply.body)), QString("3,4,5"));

    // Filtering an embed that is not in the select list is refused.
    reply = tx.call("GET", "{p}_customers", "select=id&nothere.id=eq.1");
    // The filter names an embed by its alias or table, so one that select doesn't mention can't be
    // resolved.
    QCOMPARE(reply.status, 400);
    QCOMPARE(jsonText(reply.body["code"]), jsonText(json("PGRST108")));

    // No relationship at all.
    reply = tx.call("GET", "{p}_customers", "select=id,{p}_profiles(id)");
    QCOMPARE(reply.status, 400);
    QCOMPARE(jsonText(reply.body["code"]), jsonText(json("PGRST200")));
}

void BackendRestTest::ambiguousAndHintedEmbed()
{
    RestTransaction tx = transaction();
    Reply reply = tx.call("GET", "{p}_members", "select=id,{p}_profiles(full_name)");
    // Both user_id and invited_by refer to profiles, so the embed could mean either. The answer is
    // 300, and its details list the two candidates.
    QCOMPARE(reply.status, 300);
    QCOMPARE(jsonText(reply.body["code"]), jsonText(json("PGRST201")));
    QCOMPARE(reply.body["details"].size(), std::size_t(2));

    // The two embeds show both kinds of hint: a constraint name and a column name. The aliases
    // keep the results apart, as both read the same table.
    reply = tx.call("GET", "{p}_members",
                    "select=id,user:{p}_profiles!{p}_members_user_id_fkey(full_name),"
                    "inviter:{p}_profiles!invited_by(full_name)");
    QVERIFY2(reply.status == 200, reply.raw.c_str());
    // Member 1 has user_id 2 and invited_by 1, so swapped relationships would exchange the two
    // names.
    QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"([{"id":1,"user":{"full_name":"Bruno"},"inviter":{"full_name":"Anna"}}])")));
}

void BackendRestTest::singleObject_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("details");     // for 406
    QTest::newRow("one row")   << "id=eq.2" << 200 << "";
    QTest::newRow("no rows")   << "id=eq.99" << 406 << "The result contains 0 rows";
    QTest::newRow("two rows")  << "city=eq.Milano" << 406 << "The result contains 2 rows";
}

void BackendRestTest::singleObject()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, details);
    RestTransaction tx = transaction();
    // The Accept type asks for a bare object instead of an array, which is possible only when
    // exactly one row matches.
    const Reply reply = tx.call("GET", "{p}_customers", "select=id,name&" + query.toStdString(),
                                {{"accept", "application/vnd.pgrst.object+json"}});
    QCOMPARE(reply.status, status);
    if (status == 200) {
        QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"j({"id":2,"name":"Bianchi (SRL)"})j")));
        // Compares just the media type, cutting off parameters such as a charset after the
        // semicolon.
        QCOMPARE(QString::fromStdString(reply.headers.at("Content-Type")).section(';', 0, 0),
                 QString("application/vnd.pgrst.object+json"));
    } else {
        QCOMPARE(jsonText(reply.body["code"]), jsonText(json("PGRST116")));
        QCOMPARE(jsonText(reply.body["message"]), jsonText(json("JSON object requested, multiple (or no) rows returned")));
        QCOMPARE(QString::fromStdString(reply.body["details"].get<std::string>()), details);
    }
}

void BackendRestTest::insertAndDefaults()
{
    {
        // The calls in this block share one transaction, so each insert is made on top of the ones
        // before it. The refused requests further down get a transaction of their own.
        RestTransaction tx = transaction();
        // One object: missing columns take their defaults; the answer goes through the select list.
        Reply reply = tx.call("POST", "{p}_jobs", "select=title,status,customer:{p}_customers(name)",
                              {{"prefer", "return=representation"}}, R"({"customer_id":5,"title":"nuovo"})");
        QVERIFY2(reply.status == 201, reply.raw.c_str());
        // The status "open" comes from the column default, and the customer's name shows that a
        // new row can be embedded in the answer.
        QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"([{"title":"nuovo","status":"open","customer":{"name":"Verdi"}}])")));

        // An array, returned minimal: nothing in the body, both rows stored.
        reply = tx.call("POST", "{p}_jobs", "", {{"prefer", "return=minimal"}},
                        R"([{"customer_id":2,"title":"x1","status":"closed"},{"customer_id":2,"title":"x2","status":"open"}])");
        QCOMPARE(reply.status, 201);
        QVERIFY(reply.raw.empty());
        // With no body to look at, the table is read directly. The title pattern leaves out the
        // "nuovo" row inserted above and the seeded "job c".
        QCOMPARE(tx.ownerValue("SELECT string_agg(title || ':' || status, ',' ORDER BY title) FROM {p}_jobs "
                               "WHERE customer_id = 2 AND title LIKE 'x%'"),
                 std::string("x1:closed,x2:open"));

        // columns= takes only the listed keys; the others are ignored.
        reply = tx.call("POST", "{p}_customers", "columns=name&select=name,city",
                        {{"prefer", "return=representation"}}, R"({"name":"Neri","city":"ignorata"})");
        // The null city shows that the key left out of columns= was dropped rather than stored.
        QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"([{"name":"Neri","city":null}])")));

        // Object with a single-object answer.
        reply = tx.call("POST", "{p}_customers", "select=name",
                        {{"prefer", "return=representation"}, {"accept", "application/vnd.pgrst.object+json"}},
                        R"({"name":"Gialli"})");
        QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"({"name":"Gialli"})")));
    }
    {
        RestTransaction tx = transaction();
        // The two objects have different keys, which a bulk insert refuses: it has one column list
        // for all its rows.
        const Reply reply = tx.call("POST", "{p}_jobs", "", {}, R"([{"title":"a"},{"title":"b","status":"open"}])");
        QCOMPARE(reply.status, 400);
        QCOMPARE(jsonText(reply.body["code"]), jsonText(json("PGRST102")));
    }
    {
        RestTransaction tx = transaction();
        // The table has no column "colore". The message must name the table with this run's
        // prefix, so the expected text is expanded as well.
        const Reply reply = tx.call("POST", "{p}_jobs", "", {}, R"({"title":"a","colore":"blu"})");
        QCOMPARE(reply.status, 400);
        QCOMPARE(jsonText(reply.body["code"]), jsonText(json("PGRST204")));
        QCOMPARE(jsonText(reply.body["message"]), jsonText(json(expand("Could not find the 'colore' column of '{p}_jobs' in the schema cache", m_prefix))));
    }
    {
        RestTransaction tx = transaction();
        // The text contains no {p}, so expand leaves it alone and the handler receives it broken
        // as written.
        const Reply reply = tx.call("POST", "{p}_jobs", "", {}, "{not json");
        QCOMPARE(reply.status, 400);
        QCOMPARE(jsonText(reply.body["code"]), jsonText(json("PGRST102")));
    }
}

void BackendRestTest::upsert_data()
{
    QTest::addColumn<QString>("prefer");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stored");       // status of 'job a' afterwards, count of titled 'job a' rows
    // The body carries no id, so the conflict is on title alone: the seeded "job a" changes from
    // open to done and no second row appears.
    QTest::newRow("merge on unique column") << "resolution=merge-duplicates" << "on_conflict=title" << 201 << "done:1";
    // The existing row wins and keeps its status open, yet the request still answers 201.
    QTest::newRow("ignore duplicates")      << "resolution=ignore-duplicates" << "on_conflict=title" << 201 << "open:1";
    // Without on_conflict the primary key decides, which is why upsert() puts id 1 into the body
    // for this case.
    QTest::newRow("merge on primary key")   << "resolution=merge-duplicates" << "" << 201 << "done:1";
    QTest::newRow("plain insert conflicts") << "" << "" << 409 << "";
}

void BackendRestTest::upsert()
{
    QFETCH(QString, prefer);
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, stored);
    RestTransaction tx = transaction();
    // An empty query selects the body with the id, needed when the primary key is the conflict
    // target. The other body leaves it out, so title is the value that collides.
    const std::string body = query.isEmpty() ? R"({"id":1,"customer_id":1,"title":"job a","status":"done"})"
                                             : R"({"customer_id":1,"title":"job a","status":"done"})";
    const Reply reply = tx.call("POST", "{p}_jobs", query.toStdString(), {{"prefer", prefer.toStdString()}}, body);
    QCOMPARE(reply.status, status);
    if (status == 409) {
        QCOMPARE(jsonText(reply.body["code"]), jsonText(json("23505")));
        // Stops before the stored check: the failed insert has aborted the transaction, and the
        // owner's query would fail in it.
        return;
    }
    // max() brings the status into the same row as the count. With one "job a" it is simply that
    // job's status, as in "done:1".
    QCOMPARE(QString::fromStdString(tx.ownerValue("SELECT max(status) || ':' || count(*) FROM {p}_jobs WHERE title = 'job a'")),
             stored);
}

// The jobs start as 1:open, 2:closed, 3:open and 4:closed. Listing all of them in the stored
// column also catches changes to rows the request should have left alone.
void BackendRestTest::updateAndDelete_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");      // JSON, empty for none
    QTest::addColumn<QString>("stored");      // jobs afterwards, id:status; empty when the request failed
    QTest::newRow("patch filtered, representation")
        << "PATCH" << "customer_id=eq.1&status=eq.open&select=id,status" << R"({"status":"done"})" << 200
        << R"([{"id":1,"status":"done"}])" << "1:done,2:closed,3:open,4:closed";
    QTest::newRow("patch minimal with or")
        << "PATCH" << "or=(id.eq.2,id.eq.3)" << R"({"status":"x"})" << 204 << "" << "1:open,2:x,3:x,4:closed";
    // A filter that matches nothing is not an error: the answer is an empty array with 200.
    QTest::newRow("patch matching nothing")
        << "PATCH" << "id=eq.99&select=id" << R"({"status":"x"})" << 200 << "[]" << "1:open,2:closed,3:open,4:closed";
    // Jobs 2 and 4 are closed; descending order with limit 1 picks job 4, and job 2 stays closed.
    QTest::newRow("patch limited in order")
        << "PATCH" << "status=eq.closed&order=id.desc&limit=1&select=id" << R"({"status":"x"})" << 200
        << R"([{"id":4}])" << "1:open,2:closed,3:open,4:x";
    QTest::newRow("delete filtered")
        << "DELETE" << "status=eq.closed&select=id" << "" << 200 << R"([{"id":2},{"id":4}])" << "1:open,3:open";
    // In ascending order offset 1 skips job 1 and limit 1 takes job 2, the one row deleted.
    QTest::newRow("delete limited with offset")
        << "DELETE" << "order=id.asc&limit=1&offset=1" << "" << 204 << "" << "1:open,3:open,4:closed";
    QTest::newRow("delete with unknown embed filter refused")
        << "DELETE" << "c.city=eq.Roma" << "" << 400 << "" << "";
    // Both rows would get the same title, which the unique constraint on title forbids.
    QTest::newRow("patch breaking unique refused")
        << "PATCH" << "or=(id.eq.3,id.eq.4)" << R"({"title":"stesso"})" << 409 << "" << "";
}

void BackendRestTest::updateAndDelete()
{
    QFETCH(QString, method);
    QFETCH(QString, query);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, stored);
    RestTransaction tx = transaction();
    std::map<std::string, std::string> headers;
    // Cases with a select list ask for the changed rows back. The others send no preference and
    // expect 204 when they succeed.
    if (query.contains("select="))
        headers["prefer"] = "return=representation";
    const Reply reply = tx.call(method.toStdString(), "{p}_jobs", query.toStdString(), headers, body.toStdString());
    QVERIFY2(reply.status == status, reply.raw.c_str());
    // An empty answer covers two outcomes: no body at all after a 204, or an error object for a
    // refused request. is_null is tested first for the case without a body.
    if (answer.isEmpty())
        QCOMPARE(reply.body.is_null() || reply.body.contains("code"), true);
    else
        QCOMPARE(jsonText(reply.body), jsonText(json::parse(answer.toStdString())));
    // Refused cases leave the column empty, because their transaction may be aborted and can't be
    // queried any more.
    if (!stored.isEmpty())
        QCOMPARE(QString::fromStdString(tx.ownerValue("SELECT string_agg(id || ':' || status, ',' ORDER BY id) FROM {p}_jobs")),
                 stored);
}

// Codes starting with PGRST are REST-level errors; the others are PostgreSQL's own SQLSTATE codes
// passed on to the client.
void BackendRestTest::errors_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown table")         << "GET" << "{p}_nothing" << "" << "" << 404 << "PGRST205";
    QTest::newRow("unknown select column") << "GET" << "{p}_customers" << "select=id,colore" << "" << 400 << "42703";
    QTest::newRow("unknown filter column") << "GET" << "{p}_customers" << "colore=eq.1" << "" << 400 << "42703";
    QTest::newRow("unknown operator")      << "GET" << "{p}_customers" << "id=equals.1" << "" << 400 << "PGRST100";
    QTest::newRow("bad is value")          << "GET" << "{p}_customers" << "city=is.maybe" << "" << 400 << "PGRST100";
    QTest::newRow("unbalanced or")         << "GET" << "{p}_customers" << "or=(id.eq.1" << "" << 400 << "PGRST100";
    QTest::newRow("bad order")             << "GET" << "{p}_customers" << "order=id.sideways" << "" << 400 << "PGRST100";
    QTest::newRow("bad limit")             << "GET" << "{p}_customers" << "limit=-1" << "" << 400 << "PGRST100";
    QTest::newRow("text in int column")    << "GET" << "{p}_customers" << "id=eq.abc" << "" << 400 << "22P02";
    // There are six customers, so 7 lies beyond the end while 6 would still be accepted. The exact
    // count that errors() requests supplies the total.
    QTest::newRow("offset past the end")   << "GET" << "{p}_customers" << "offset=7" << "" << 416 << "PGRST103";
    QTest::newRow("foreign key violated")  << "POST" << "{p}_jobs" << "" << R"({"customer_id":999,"title":"z"})" << 409 << "23503";
    QTest::newRow("not null violated")     << "POST" << "{p}_customers" << "" << R"({"city":"x"})" << 400 << "23502";
    QTest::newRow("raise in function")     << "POST" << "rpc/{p}_fail" << "" << R"({"reason":"no"})" << 400 << "P0001";
    QTest::newRow("unknown function")      << "POST" << "rpc/{p}_missing" << "" << "{}" << 404 << "PGRST202";
    QTest::newRow("wrong argument names")  << "POST" << "rpc/{p}_add" << "" << R"({"x":1})" << 404 << "PGRST202";
    // Only b has a default value, so a call without a matches no function, just like a call with
    // unknown argument names.
    QTest::newRow("missing argument")      << "POST" << "rpc/{p}_add" << "" << R"({"b":1})" << 404 << "PGRST202";
}

void BackendRestTest::errors()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    RestTransaction tx = transaction();
    // The count preference goes with all the cases here, because the offset case depends on it.
    const Reply reply = tx.call(method.toStdString(), path.toStdString(), query.toStdString(),
                                {{"prefer", "count=exact"}}, body.toStdString());
    QVERIFY2(reply.status == status, reply.raw.c_str());
    QCOMPARE(QString::fromStdString(reply.body.at("code").get<std::string>()), code);
    // Clients read the error object by these keys, so they must be present even when details or
    // hint have no value.
    QVERIFY(reply.body.contains("message") && reply.body.contains("details") && reply.body.contains("hint"));
    QVERIFY(reply.body["message"].is_string() && !reply.body["message"].get<std::string>().empty());
}

// The database reports the same code, 42501, in both cases. The status tells them apart: 401 for
// anon, and 403 for a role that stands for a signed-in user.
void BackendRestTest::privileges()
{
    {
        RestTransaction tx = transaction("anon");
        const Reply reply = tx.call("GET", "{p}_customers");
        QCOMPARE(reply.status, 401);
        QCOMPARE(jsonText(reply.body["code"]), jsonText(json("42501")));
    }
    {
        RestTransaction tx = transaction("authenticated");
        const Reply reply = tx.call("GET", "{p}_secret");
        QCOMPARE(reply.status, 403);
        QCOMPARE(jsonText(reply.body["code"]), jsonText(json("42501")));
    }
}

void BackendRestTest::newTableSeenAfterCacheFilled()
{
    {
        // The inner block ends this transaction before the table is created. Otherwise the CREATE
        // TABLE would belong to it, run as the request role and be rolled back.
        RestTransaction tx = transaction();
        QCOMPARE(tx.call("GET", "{p}_customers", "select=id&limit=1").status, 200);
    }
    // Committed at once, as no transaction is open, so the next request can find the table
    // although an earlier one has already used the schema.
    ownerExec("CREATE TABLE {p}_late (id int PRIMARY KEY, label text); INSERT INTO {p}_late VALUES (7, 'tardi'); "
              "GRANT SELECT ON {p}_late TO authenticated");
    RestTransaction tx = transaction();
    const Reply reply = tx.call("GET", "{p}_late", "select=label");
    QVERIFY2(reply.status == 200, reply.raw.c_str());
    QCOMPARE(jsonText(reply.body), jsonText(json::parse(R"([{"label":"tardi"}])")));
}

void BackendRestTest::rpc_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");    // JSON text; empty for no body
    QTest::newRow("scalar by POST")           << "POST" << "rpc/{p}_add" << "" << R"({"a":2,"b":3})" << 200 << "5";
    QTest::newRow("scalar default argument")  << "POST" << "rpc/{p}_add" << "" << R"({"a":2})" << 200 << "3";
    // For a GET the arguments come from the query string as text: "40" and "2" must be converted
    // to the function's int parameters.
    QTest::newRow("scalar by GET")            << "GET" << "rpc/{p}_add" << "a=40&b=2" << "" << 200 << "42";
    // Three array elements plus the extra 10 from the object give 13, so both arguments have to
    // arrive with their types intact.
    QTest::newRow("array and jsonb arguments")<< "POST" << "rpc/{p}_count_ids" << ""
                                              << R"({"ids":[4,5,6],"tag":{"extra":10}})" << 200 << "13";
    QTest::newRow("setof table rows")         << "POST" << "rpc/{p}_customers_in" << "select=id&order=id"
                                              << R"({"city_name":"Milano"})" << 200 << R"([{"id":1},{"id":4}])";
    // Roma gives customers 2 and 6 with scores 20 and 1. The filter on score removes 6, so filters
    // apply to the function's result.
    QTest::newRow("setof filtered and paged") << "POST" << "rpc/{p}_customers_in" << "select=id,name&score=gt.1&order=id.desc&limit=1"
                                              << R"({"city_name":"Roma"})" << 200 << R"j([{"id":2,"name":"Bianchi (SRL)"}])j";
    // The query mixes an argument with a filter: city_name is a parameter of the function, and
    // score is not, so it filters the rows. Milano gives 1 and 4, and only 4 scores below 8.
    QTest::newRow("setof by GET with filter") << "GET" << "rpc/{p}_customers_in" << "city_name=Milano&score=lt.8&select=id" << ""
                                              << 200 << R"([{"id":4}])";
    QTest::newRow("setof rows with embed")    << "POST" << "rpc/{p}_customers_in" << "select=id,jobs:{p}_jobs(title)&order=id"
                                              << R"({"city_name":"Roma"})" << 200
                                              << R"([{"id":2,"jobs":[{"title":"job c"}]},{"id":6,"jobs":[{"title":"job d"}]}])";
    QTest::newRow("returns table")            << "POST" << "rpc/{p}_summary" << "" << R"({"cid":1})" << 200
                                              << R"([{"name":"Rossi, Mario","jobs":2}])";
    // A function that returns one composite row answers an object, unlike the set-returning ones,
    // which answer an array.
    QTest::newRow("returns one composite")    << "POST" << "rpc/{p}_one_customer" << "select=id,city" << R"({"cid":4})" << 200
                                              << R"({"id":4,"city":"Milano"})";
    // The names are not in alphabetical order, so the answer must keep the order in which the
    // function produced them.
    QTest::newRow("setof scalars")            << "POST" << "rpc/{p}_names" << "" << "" << 200 << R"(["b","a","c"])";
    QTest::newRow("void")                     << "POST" << "rpc/{p}_touch" << "" << R"({"cid":1})" << 204 << "";
}

void BackendRestTest::rpc()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, expected);
    RestTransaction tx = transaction();
    const Reply reply = tx.call(method.toStdString(), path.toStdString(), query.toStdString(), {}, body.toStdString());
    QVERIFY2(reply.status == status, reply.raw.c_str());
    if (expected.isEmpty()) {
        QVERIFY(reply.raw.empty());
        // The void case is the one row without expected JSON, so this check is written for it:
        // touch sets the score to -1, which shows that the function ran.
        QCOMPARE(tx.ownerValue("SELECT score FROM {p}_customers WHERE id = 1"), std::string("-1"));
    } else {
        QCOMPARE(jsonText(reply.body), jsonText(json::parse(expand(expected.toStdString(), m_prefix))));
    }
}

// Puts SQL text into each place a request can carry a name or a value. In a name it must be
// refused with 400 or 404; as a value it must be compared or stored like any other text.
void BackendRestTest::injectionNeverExecutes_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");           // 200 only where the text must be matched as a literal
    // The marker is expanded by call(), so the text names the table that really exists in this
    // run.
    const QString drop = "DROP TABLE {p}_canary";
    QTest::newRow("table name")     << "GET" << "{p}_customers;" + drop << "" << "" << 404;
    QTest::newRow("select column")  << "GET" << "{p}_customers" << "select=id,\"name\"\"; " + drop + "; --\"" << "" << 400;
    QTest::newRow("select raw")     << "GET" << "{p}_customers" << "select=id);" + drop + ";--" << "" << 400;
    QTest::newRow("filter column")  << "GET" << "{p}_customers" << "id;" + drop + "--=eq.1" << "" << 400;
    QTest::newRow("filter value")   << "GET" << "{p}_customers" << "name=eq.'; " + drop + "; --" << "" << 200;
    QTest::newRow("in value")       << "GET" << "{p}_customers" << "name=in.(\"a'); " + drop + "; --\")" << "" << 200;
    // No customer has id 0 and none has this text as its name, so neither branch of the group
    // matches.
    QTest::newRow("or value")       << "GET" << "{p}_customers" << "or=(name.eq.\"x'); " + drop + "; --\",id.eq.0)" << "" << 200;
    QTest::newRow("order column")   << "GET" << "{p}_customers" << "order=id;" + drop << "" << 400;
    QTest::newRow("order direction")<< "GET" << "{p}_customers" << "order=id.desc;" + drop << "" << 400;
    QTest::newRow("limit")          << "GET" << "{p}_customers" << "limit=1;" + drop << "" << 400;
    QTest::newRow("embed name")     << "GET" << "{p}_customers" << "select=id,x:{p}_jobs;" + drop + "(id)" << "" << 400;
    QTest::newRow("body key")       << "POST" << "{p}_customers" << "" << "{\"name\\\"); " + drop + "; --\":\"x\"}" << 400;
    QTest::newRow("body value")     << "POST" << "{p}_customers" << "" << "{\"name\":\"'); " + drop + "; --\"}" << 201;
    QTest::newRow("on_conflict")    << "POST" << "{p}_jobs" << "on_conflict=title) DO NOTHING; " + drop + "; --"
                                    << R"({"title":"job a"})" << 400;
    QTest::newRow("columns")        << "POST" << "{p}_customers" << "columns=name);" + drop + ";--" << R"({"name":"a"})" << 400;
    QTest::newRow("rpc name")       << "POST" << "rpc/{p}_add(1,2);" + drop << "" << "{}" << 404;
    // The function runs and raises its own exception with the text in the message, so this 400
    // comes from the raise.
    QTest::newRow("rpc argument")   << "POST" << "rpc/{p}_fail" << "" << "{\"reason\":\"'); " + drop + "; --\"}" << 400;
}

void BackendRestTest::injectionNeverExecutes()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, body);
    QFETCH(int, status);
    std::map<std::string, std::string> headers;
    // The conflict target matters only when duplicates are to be resolved, so the header goes with
    // that case alone.
    if (query.contains("on_conflict"))
        headers["prefer"] = "resolution=merge-duplicates";
    {
        RestTransaction tx = transaction();
        const Reply reply = tx.call(method.toStdString(), path.toStdString(), query.toStdString(), headers,
                                    body.toStdString());
        QVERIFY2(reply.status == status, reply.raw.c_str());
        // The 200 cases compare the text with names that no customer has, so an empty array is the
        // right answer.
        if (status == 200)
            QCOMPARE(jsonText(reply.body), jsonText(json::array()));
        // Customer 6 already has such a name, and the inserted row makes the count 2, which shows
        // that the text was stored whole.
        if (status == 201)
            QCOMPARE(tx.ownerValue("SELECT count(*) FROM {p}_customers WHERE name LIKE '%DROP TABLE%'"), std::string("2"));
    }
    // Runs after the block has closed its transaction, so the query works even when the request
    // failed and left that transaction aborted.
    QCOMPARE(execOrThrow(m_connection, expand("SELECT count(*) FROM {p}_canary", m_prefix)), std::string("1"));
}

// A read that ends its transaction keeps its statement prepared on the connection, a bounded number
// of texts each: past the bound, after a refused read and on a text seen before, every read still
// answers its own rows (each text here answers other rows than its neighbours).
void BackendRestTest::readsPreparedOnTheConnection()
{
    constexpr int kTexts = 150;
    // The second round sends the same 150 texts again, to cover texts that the connection has seen
    // before.
    for (int round = 0; round < 2; ++round) {
        for (int n = 1; n <= kTexts; ++n) {
            // The bound cycles through 2 to 7: n = 1 gives id below 3, so ids 1 and 2, while n = 5
            // gives id below 7, so all six. A statement mixed up with its neighbour's would return
            // the wrong number of rows.
            std::string query = "select=id&order=id&id=lt." + std::to_string(n % 6 + 2);
            // Adds n - 1 conditions that hold for every seeded id. They don't change the result,
            // but the number of conditions makes the text differ for each n.
            for (int filter = 1; filter < n; ++filter)
                query += "&id=gt.0";
            RestTransaction tx = transaction();
            const Reply reply = tx.call("GET", "{p}_customers", query, {}, {}, true);
            QVERIFY2(reply.status == 200, reply.raw.c_str());
            std::vector<int> expected;
            // Lists the ids below the limit: with n = 6 the remainder is 0, the query asks for id
            // below 2, and just id 1 is expected.
            for (int id = 1; id <= n % 6 + 1; ++id)
                expected.push_back(id);
            QCOMPARE(idsText(ids(reply.body)), idsText(expected));
            if (n % 50 == 0) {
                // Can begin while tx is still in scope because the read above has already ended
                // its transaction. The refused read, with text for an integer column, comes after
                // every 50th text, so later reads have to work after a failure.
                RestTransaction refused = transaction();
                QCOMPARE(refused.call("GET", "{p}_customers", "select=id&score=eq.many", {}, {}, true).status, 400);
            }
        }
    }
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file has
// to be included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(BackendRestTest)
#include "backend_rest_test.moc"
