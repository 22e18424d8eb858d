// The company server's document store, as this backend plays it: the application sends the file
// with its metadata in one request, and the server stores the object under
// "local/<company_id>/<id>/<name>" and writes the row itself (or deactivates it on delete). The
// caller's rights are those of the API: the row and the object are written in the caller's session.
#include "storage/storage_routes.h"

#include "core/body_route.h"
#include "core/caller_transaction.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/pg.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace morvane::backend {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Shared by the insert in store and the delete in remove, so a document's object row is looked up
// in the bucket it was written to.
const std::string kBucket = "quillane-documents";

// Accepts 8-4-4-4-12 hex digits in either case, without braces. Later code relies on this twice:
// the text is cast to uuid in SQL, and it becomes a segment of the object name, where a slash
// would add a level.
bool isUuid(const std::string &text)
{
    static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    return std::regex_match(text, uuid);
}

void refuse(httplib::Response &response, int status, const std::string &error)
{
    sendJson(response, status, {{"error", error}});
}

// Returns an identity only for the role "authenticated" with a user id set, which is why store can
// dereference userId without a test. On nullopt the 401 has already been written and the handler
// just returns.
std::optional<Identity> signedIn(const ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    TokenProblem problem = TokenProblem::None;
    std::optional<Identity> identity;
    // Without a bearer token identify is not called, identity stays empty and the test below
    // answers 401.
    if (bearerToken(request))
        identity = identify(context, request, problem);
    if (!identity || identity->role != "authenticated" || !identity->userId) {
        refuse(response, 401, "unauthorized");
        return std::nullopt;
    }
    return identity;
}

// Standard Base64 with padding, as the header carries it.
std::optional<json> metadataOf(const std::string &header)
{
    // Padded Base64 comes in groups of four characters, so a length of 10 is refused before
    // decoding. An absent header arrives as an empty string and ends here too.
    if (header.empty() || header.size() % 4 != 0)
        return std::nullopt;
    // The decoder takes the URL alphabet without padding, so the text is translated first: "ab+/"
    // becomes "ab-_" and "YQ==" becomes "YQ".
    std::string urlForm;
    for (const char c : header) {
        if (c == '+')
            urlForm += '-';
        else if (c == '/')
            urlForm += '_';
        else if (c != '=')
            urlForm += c;
    }
    std::string decoded;
    if (!base64UrlDecode(urlForm, decoded))
        return std::nullopt;
    // The false argument turns parse exceptions off: malformed JSON comes back as a discarded
    // value, tested next, and the caller can answer 400.
    json metadata = json::parse(decoded, nullptr, false);
    if (metadata.is_discarded() || !metadata.is_object())
        return std::nullopt;
    return metadata;
}

// Turns a client's file name into one path segment. A whole run of other bytes becomes a single
// underscore, so "a  b/c.pdf" gives "a_b_c.pdf". The loop variable is unsigned because isalnum is
// undefined for negative char values.
std::string safeName(const std::string &name)
{
    std::string out;
    bool inRun = false;
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
            inRun = false;
        } else if (!inRun) {
            out += '_';
            inRun = true;
        }
    }
    // "." and ".." would not name a file inside the document's folder.
    if (out.empty() || out == "." || out == "..")
        return "documento";
    return out.substr(0, 200);
}

// Used on the computed digest before it is compared with native_sha256, so the client has to send
// its hex digits in upper case.
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The document's metadata from its header, when it names this document and the declared file.
std::optional<json> requestMetadata(const httplib::Request &request, long long size)
{
    const std::string id = request.matches[1];
    auto metadata = metadataOf(request.get_header_value("X-Morvane-Document"));
    // The order of these tests matters: metadata is tested before it is dereferenced, and each
    // member's type before its get, which throws on another type. Indexing an absent member yields
    // null, which fails the type test. A size of zero or less is refused, so an empty file is not
    // accepted. Of native_sha256 only the type is checked here; store compares its value once the
    // digest is known.
    if (!isUuid(id) || size <= 0 || !metadata || !(*metadata)["company_id"].is_string()
        || !isUuid((*metadata)["company_id"].get<std::string>()) || !(*metadata)["id"].is_string()
        || (*metadata)["id"].get<std::string>() != id || !(*metadata)["file_size"].is_number_integer()
        || (*metadata)["file_size"].get<long long>() != size || !(*metadata)["native_sha256"].is_string())
        return std::nullopt;
    return metadata;
}

// Before a byte of the file is read: a signed-in caller, metadata naming this document and the
// declared size, and the caller's right to store a document of its category in the company (the
// check the store makes again once the file is in). The file counts against the caller's spool quota.
std::optional<std::string> admitStore(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto identity = signedIn(context, request, response);
    if (!identity)
        return std::nullopt;
    // Only the declared length is known at this point. store repeats the check with the number of
    // bytes that really arrived.
    auto metadata = requestMetadata(request, declaredLength(request));
    if (!metadata || !(*metadata)["category"].is_string()) {
        refuse(response, 400, "invalid_document");
        return std::nullopt;
    }
    // This transaction only asks a question and is left without a commit.
    CallerTransaction tx(context, *identity);
    const PgResult allowed = pgExec(tx.get(), "select public.document_write_allowed($1::uuid, $2)",
                                    {(*metadata)["company_id"].get<std::string>(), (*metadata)["category"].get<std::string>()});
    // PostgreSQL prints true as "t"; a null result counts as "f" and so as a refusal.
    if (pgValue(allowed, 0, 0).value_or("f") != "t") {
        refuse(response, 403, "forbidden");
        return std::nullopt;
    }
    return identity->userId.value_or(std::string());
}

// Runs once the body is spooled. The order is object row, document row, file move, commit: a
// refused insert leaves the spooled file where it was, and a failed commit takes the moved file
// away again, so the rows become visible only with the file in place.
void store(ServerContext &context, const httplib::Request &request, httplib::Response &response, const SpooledBody &body)
{
    const auto identity = signedIn(context, request, response);
    if (!identity)
        return;
    const std::string id = request.matches[1];
    auto metadata = requestMetadata(request, static_cast<long long>(body.size));
    // Ties the metadata to the bytes received: a file whose digest differs from the announced one
    // is refused even when its size matches.
    if (!metadata || (*metadata)["native_sha256"].get<std::string>() != upper(body.sha256Hex))
        return refuse(response, 400, "invalid_document");
    const std::string companyId = (*metadata)["company_id"].get<std::string>();
    // An absent or non-text file_name becomes an empty string, for which safeName returns
    // "documento".
    const std::string fileName = safeName((*metadata)["file_name"].is_string() ? (*metadata)["file_name"].get<std::string>() : "");
    const std::string objectName = "local/" + companyId + "/" + id + "/" + fileName;

    // The row is built from a fixed list of keys, so other members of the metadata are dropped.
    // The fields assigned after the loop come from the server or from checked values, and the
    // client cannot choose storage_path or created_by.
    json row = json::object();
    for (const char *key : {"customer_id", "system_id", "intervention_id", "document_area", "title", "category", "description",
                            "document_date", "expires_at", "mime_type", "source_type", "page_count", "captured_at", "manual_brand",
                            "manual_model", "manual_system_type", "manual_type", "manual_language", "manual_version"}) {
        if (metadata->contains(key))
            row[key] = (*metadata)[key];
    }
    row["id"] = id;
    row["company_id"] = companyId;
    row["file_name"] = fileName;
    row["storage_path"] = objectName;
    row["file_size"] = body.size;
    row["created_by"] = *identity->userId;
    // An explicit null keeps site_id among the inserted columns, so the table's default does not
    // apply to it.
    row["site_id"] = nullptr;
    if (!row.contains("title") || !row["title"].is_string())
        row["title"] = "Documento";
    if (!row.contains("category") || !row["category"].is_string())
        row["category"] = "altro";
    // A null here would be inserted as null. Erasing the key leaves the column out, so the table's
    // default applies, and it also keeps row.value("mime_type", ...) below from throwing on a
    // null.
    for (const char *key : {"document_area", "mime_type", "source_type"})
        if (row.contains(key) && row[key].is_null())
            row.erase(key);

    // The eTag is the first 32 of the digest's 64 hex digits, inside double quotes that belong to
    // the value.
    const json objectMetadata = {{"eTag", "\"" + body.sha256Hex.substr(0, 32) + "\""},
                                 {"size", body.size},
                                 {"mimetype", row.value("mime_type", std::string("application/octet-stream"))},
                                 {"cacheControl", "max-age=3600"},
                                 {"contentLength", body.size},
                                 {"httpStatusCode", 200}};
    const fs::path objects = context.options.dataDir / "storage" / "objects";
    fs::create_directories(objects);
    CallerTransaction tx(context, *identity);
    // Asked again in the transaction that writes, so rights withdrawn while the file was arriving
    // still count.
    const PgResult allowed = pgExec(tx.get(), "select public.document_write_allowed($1::uuid, $2)",
                                    {companyId, row["category"].get<std::string>()});
    if (pgValue(allowed, 0, 0).value_or("f") != "t")
        return refuse(response, 403, "forbidden");
    std::string objectId;
    std::string stored;
    try {
        const PgResult object = pgExec(tx.get(),
                                       "insert into storage.objects (bucket_id, name, owner, metadata) "
                                       "values ($1, $2, $3::uuid, $4::jsonb) returning id::text",
                                       {kBucket, objectName, *identity->userId, objectMetadata.dump()});
        // The id the database returns becomes the file's name on disk. The object name, which
        // holds the client's file name, is only a key in the table.
        objectId = *pgValue(object, 0, 0);
        // Only the columns the metadata may set; the table's defaults fill the rest.
        std::string columns;
        // Column names cannot be bound as parameters, so they are joined into the statement as
        // text. This depends on the keys of row being the literals above; a key taken from the
        // client must not get in here.
        for (auto it = row.begin(); it != row.end(); ++it)
            columns += (columns.empty() ? "" : ", ") + it.key();
        // jsonb_populate_record converts each member to its column's type, and a value that does
        // not convert raises a PgError. The returned row includes the defaults and is sent to the
        // client as it is.
        const PgResult inserted = pgExec(tx.get(),
                                         "insert into public.documents (" + columns + ") select " + columns
                                             + " from jsonb_populate_record(null::public.documents, $1::jsonb) "
                                               "returning to_jsonb(documents.*)::text",
                                         {row.dump()});
        stored = *pgValue(inserted, 0, 0);
    } catch (const PgError &error) {
        // 42501 is insufficient privilege, which row-level security raises too. Classes 22 and 23
        // are data exceptions and constraint violations, matched by prefix: a duplicate object
        // path, 23505, is therefore answered with 400.
        const std::string state = error.sqlState();
        if (state == "42501")
            return refuse(response, 403, "forbidden");
        if (state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0)
            return refuse(response, 400, "invalid_document");
        throw;
    }
    // A rename works within one filesystem, so the spool folder and the data folder have to share
    // one. If it throws, the transaction has not been committed.
    fs::rename(body.path, objects / objectId);
    try {
        tx.commit();
    } catch (...) {
        // The overload with an error code does not throw, so the exception passed on is the one
        // from the commit.
        std::error_code ignored;
        fs::remove(objects / objectId, ignored);
        throw;
    }
    response.status = 201;
    response.set_content(stored, "application/json");
}

// The object row and its file are deleted, while the document row stays with active set to false.
// A second delete of the same id finds no active row and gets 404.
void remove(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto identity = signedIn(context, request, response);
    if (!identity)
        return;
    const std::string id = request.matches[1];
    if (!isUuid(id))
        return refuse(response, 400, "invalid_document");
    CallerTransaction tx(context, *identity);
    const PgResult row = pgExec(tx.get(),
                                "select company_id::text, storage_path, category from public.documents where id = $1::uuid and active",
                                {id});
    if (PQntuples(row.get()) != 1)
        return refuse(response, 404, "document_not_found");
    const std::string companyId = *pgValue(row, 0, 0);
    const std::string path = *pgValue(row, 0, 1);
    // Only paths of the form store writes, under the document's own company, are removed here. A
    // row that points elsewhere is answered as not found and left unchanged.
    if (path.rfind("local/" + companyId + "/", 0) != 0)
        return refuse(response, 404, "document_not_found");
    // The documents edit right, or the right a category's rows are kept with (a check report by
    // whoever edits interventions).
    const PgResult allowed = pgExec(tx.get(), "select public.document_row_editable($1::uuid, $2)", {companyId, *pgValue(row, 0, 2)});
    if (pgValue(allowed, 0, 0).value_or("f") != "t")
        return refuse(response, 403, "forbidden");
    // The returned ids belong to rows really deleted, and they name the files to remove below.
    const PgResult removed = pgExec(tx.get(), "delete from storage.objects where bucket_id = $1 and name = $2 returning id::text",
                                    {kBucket, path});
    pgExec(tx.get(), "update public.documents set active = false, updated_at = now() where id = $1::uuid", {id});
    tx.commit();
    // The files go after the commit, because a failed commit would leave rows that still need
    // them. A file that cannot be removed is left behind and does not change the answer.
    for (int i = 0; i < PQntuples(removed.get()); ++i) {
        std::error_code ignored;
        fs::remove(context.options.dataDir / "storage" / "objects" / *pgValue(removed, i, 0), ignored);
    }
    sendJson(response, 200, json::object());
}

} // namespace

void registerNativeDocumentRoutes(httplib::Server &server, ServerContext &context)
{
    // The handlers keep this pointer, so the context has to outlive the server. The single path
    // group reaches them as request.matches[1].
    ServerContext *c = &context;
    server.Post(R"(/api/v1/native/documents/([^/]+))",
                withFileBody([c](const auto &req, auto &res, const SpooledBody &body) { store(*c, req, res, body); }, kMaxDocumentBytes,
                             [c](const auto &req, auto &res) { return admitStore(*c, req, res); }));
    server.Delete(R"(/api/v1/native/documents/([^/]+))",
                  withBody([c](const auto &req, auto &res) { remove(*c, req, res); }, BodyKind::Bytes));
}

} // namespace morvane::backend
