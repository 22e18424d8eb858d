/*
 * Serves buckets and objects: database rows describe them, and the bytes lie in files named by the
 * row's id. Handlers that need a caller run their SQL in a CallerTransaction, so the database
 * decides what that caller may do; public and signed downloads use a plain pooled connection, with
 * the gate in the query or the token. An upload passes admitUpload before its body is read and
 * upload afterwards, and the two must use the same statement. Helpers that return false or nothing
 * after a refusal have already written the response.
 */
#include "storage/storage_routes.h"

#include "core/body_route.h"
#include "core/caller_transaction.h"
#include "core/crypto.h"
#include "core/http.h"
#include "storage/object_path.h"
#include "storage/storage_requests.h"
#include "storage/svg_filter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <optional>
#include <sstream>
#include <string_view>

namespace morvane::backend {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The status is sent twice, as the HTTP status and as text in the body, so 404 also appears as
// "404".
void storageError(httplib::Response &response, int status, const std::string &error, const std::string &message)
{
    sendJson(response, status, {{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}});
}

// A write the database refused, answered as the hosted storage does. Called only from a catch
// block: any other failure is rethrown to the server's error handler.
void refuseWrite(httplib::Response &response, const PgError &error)
{
    // 23505 is a unique violation, here a path or bucket id already taken. 42501 is insufficient
    // privilege, which a row-level security policy raises as well.
    if (error.sqlState() == "23505")
        return storageError(response, 409, "Duplicate", "The resource already exists");
    if (error.sqlState() == "42501")
        return storageError(response, 403, "Unauthorized", "new row violates row-level security policy");
    // A bare throw passes on the exception being handled, with its type intact. With none being
    // handled it would end the program.
    throw;
}

// The native document routes write to the same folder, with the same naming by object id.
fs::path objectsDir(const ServerContext &context)
{
    return context.options.dataDir / "storage" / "objects";
}

// Unlike signedIn in the document routes, this does not look at the role or require a user id, so
// userId may be empty in the result. A missing token gets 400, a token that fails gets 403.
std::optional<Identity> caller(const ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    TokenProblem problem = TokenProblem::None;
    auto identity = identify(context, request, problem);
    if (!identity) {
        if (problem == TokenProblem::Missing)
            storageError(response, 400, "Missing authorization header", "headers must have required property 'authorization'");
        else
            storageError(response, 403, "Unauthorized", problem == TokenProblem::Expired ? "jwt expired" : "invalid signature");
    }
    return identity;
}

// A member that is absent or of the type `is` checks.
bool hasType(const json &object, const char *key, bool (json::*is)() const noexcept)
{
    // A member that is present but null fails the check, so {"limit": null} is refused while a
    // body without limit passes.
    const auto it = object.find(key);
    return it == object.end() || ((*it).*is)();
}

// Every handler that takes an object path from the URL calls this before any query. On false the
// 400 has been sent.
bool checkNames(httplib::Response &response, const std::string &bucket, const std::string &name)
{
    if (!validBucketId(bucket)) {
        storageError(response, 400, "InvalidBucketName", "Bucket name invalid");
        return false;
    }
    if (!validObjectName(name)) {
        storageError(response, 400, "InvalidKey", "Invalid key: " + name);
        return false;
    }
    return true;
}

// The last segment of the object name, reduced to what a header may carry unquoted.
std::string downloadName(const std::string &name)
{
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is taken. Each other
    // byte is replaced by itself: "docs/my file.pdf" gives "my_file.pdf", and a two-byte letter
    // gives two underscores.
    std::string file = name.substr(name.rfind('/') + 1);
    for (char &c : file)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            c = '_';
    return file.empty() ? std::string("file") : file;
}

// Stored bytes are never shown inline by a browser, whatever type they claim.
void sendObject(const ServerContext &context, httplib::Response &response, const std::string &id, const std::string &name,
                const json &metadata)
{
    const std::string type = metadata.contains("mimetype") && metadata["mimetype"].is_string() ? metadata["mimetype"].get<std::string>()
                                                                                               : "application/octet-stream";
    // The headers below are set only after the file was found, so a 404 does not carry the
    // object's cache lifetime.
    if (!sendFile(response, objectsDir(context) / id, type))
        return storageError(response, 404, "not_found", "Object not found");
    if (metadata.contains("cacheControl") && metadata["cacheControl"].is_string())
        response.set_header("Cache-Control", metadata["cacheControl"].get<std::string>());
    response.set_header("Content-Disposition", "attachment; filename=\"" + downloadName(name) + "\"");
}

// An empty member means that the bucket sets no such rule. allowedTypes keeps the array literal as
// PostgreSQL prints it, the form mimeTypeAllowed reads.
struct BucketRules
{
    std::optional<unsigned long long> sizeLimit;
    std::optional<std::string> allowedTypes;
};

// nullopt means that the bucket was not found, which is different from a bucket without rules.
// Both callers run this before actAs, so the uploading caller's own rights on the buckets table do
// not come into it.
std::optional<BucketRules> bucketRules(PGconn *connection, const std::string &bucket)
{
    const PgResult b = pgExec(connection, "select file_size_limit, allowed_mime_types from storage.buckets where id = $1", {bucket});
    if (PQntuples(b.get()) != 1)
        return std::nullopt;
    BucketRules rules;
    if (const auto limit = pgValue(b, 0, 0))
        rules.sizeLimit = std::stoull(*limit);
    rules.allowedTypes = pgValue(b, 0, 1);
    return rules;
}

// Whether the bucket takes this many bytes of this type; answered here when not.
bool bucketTakes(httplib::Response &response, const BucketRules &rules, unsigned long long size, const std::string &contentType)
{
    // A size equal to the limit is accepted.
    if (rules.sizeLimit && size > *rules.sizeLimit) {
        storageError(response, 413, "Payload too large", "The object exceeded the maximum allowed size");
        return false;
    }
    // An empty type skips both type tests. admitUpload uses this when the file's own type is not
    // known yet.
    if (!contentType.empty() && !normalisedMediaType(contentType)) {
        storageError(response, 415, "invalid_mime_type", "mime type " + contentType + " is not supported");
        return false;
    }
    // Comes after the syntax check, because mimeTypeAllowed looks only at the part before the
    // first semicolon and would accept malformed text behind it.
    if (rules.allowedTypes && !contentType.empty() && !mimeTypeAllowed(*rules.allowedTypes, contentType)) {
        storageError(response, 415, "invalid_mime_type", "mime type " + contentType + " is not supported");
        return false;
    }
    return true;
}

// The whole file is read into memory, since the filter works on text. The size is bounded by the
// route's body limit.
bool svgFileIsInert(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return svgIsInert(buffer.str());
}

// An object's row as the caller writes it: new, or with `upsert` in place of the one stored.
std::string insertSql(bool upsert)
{
    // On a conflict "returning id" gives the id of the existing row, so a replaced object keeps
    // its id and its file name on disk, and its created_at is not touched.
    return std::string("insert into storage.objects (bucket_id, name, owner, metadata) values ($1, $2, $3::uuid, $4::jsonb) ")
           + (upsert ? "on conflict (bucket_id, name) do update set metadata = excluded.metadata, owner = excluded.owner, "
                       "updated_at = now() "
                     : "")
           + "returning id";
}

// Before a byte of the file is read: a caller whose token verifies, an existing bucket, a declared
// size and type the bucket takes, and the caller's right to write the path: the same insert (or
// upsert) the upload then makes is tried as the caller and rolled back, so the storage policies
// and the unique path decide now exactly as they will after.
bool admitUpload(ServerContext &context, const httplib::Request &request, httplib::Response &response, bool forceUpsert)
{
    const std::string bucket = request.matches[1];
    const std::string name = request.matches[2];
    if (!checkNames(response, bucket, name))
        return false;
    const auto identity = caller(context, request, response);
    if (!identity)
        return false;
    // Opened without an identity so that the bucket's rules can be read first; actAs below
    // switches to the caller for the trial insert.
    CallerTransaction tx(context);
    const auto rules = bucketRules(tx.get(), bucket);
    if (!rules) {
        storageError(response, 404, "Bucket not found", "Bucket not found");
        return false;
    }
    const long long declared = declaredLength(request);
    // A negative length means that none was declared. It counts as 0 and passes here, and upload
    // then checks the counted size. For a multipart form the header describes the envelope and not
    // the file, so the type is left to upload as well.
    if (!bucketTakes(response, *rules, declared < 0 ? 0 : static_cast<unsigned long long>(declared),
                     request.is_multipart_form_data() ? std::string() : request.get_header_value("Content-Type")))
        return false;
    tx.actAs(*identity);
    try {
        pgExec(tx.get(), insertSql(forceUpsert || request.get_header_value("x-upsert") == "true"),
               {bucket, name, identity->userId, "{}"});
    } catch (const PgError &error) {
        refuseWrite(response, error);
        return false;
    }
    return true; // rolled back with the transaction
}

// Identifies the caller again, because admitUpload returns only a yes or no. A verified token
// without a user id gives an empty string, which still counts as admitted, whereas nullopt would
// mean refused.
std::string uploader(const ServerContext &context, const httplib::Request &request)
{
    TokenProblem problem = TokenProblem::None;
    const auto identity = identify(context, request, problem);
    return identity && identity->userId ? *identity->userId : std::string();
}

// Repeats the checks of admitUpload with what is known only now: the counted size, the type of the
// file itself and its content.
void upload(ServerContext &context, const httplib::Request &request, httplib::Response &response, bool forceUpsert,
            const SpooledBody &body)
{
    const std::string bucket = request.matches[1];
    const std::string name = request.matches[2];
    if (!checkNames(response, bucket, name))
        return;
    const auto identity = caller(context, request, response);
    if (!identity)
        return;
    // Checked whole (bucketTakes) and stored as checked, parameters other than the charset left out.
    const std::string contentType =
        body.contentType.empty() ? "application/octet-stream" : normalisedMediaType(body.contentType).value_or(body.contentType);
    const std::string cacheControl = storedCacheControl(request.get_header_value("cache-control"));
    const bool upsert = forceUpsert || request.get_header_value("x-upsert") == "true";
    // The content is checked before a transaction is opened. The charset matters because the same
    // bytes read in another encoding could be different markup from what the filter saw.
    if (isSvgType(contentType) && (!svgCharsetIsUtf8(contentType) || !svgFileIsInert(body.path)))
        return storageError(response, 415, "invalid_mime_type", "SVG images may hold only drawing elements, in UTF-8, without scripts or outside links");

    // The eTag is derived from the content, and signPath copies it into the token, so replacing an
    // object with other bytes ends the links made for the earlier ones.
    const json metadata = {{"eTag", "\"" + body.sha256Hex.substr(0, 32) + "\""},
                           {"size", body.size},
                           {"mimetype", contentType},
                           {"cacheControl", cacheControl},
                           {"contentLength", body.size},
                           {"httpStatusCode", 200}};

    CallerTransaction tx(context);
    const auto rules = bucketRules(tx.get(), bucket);
    if (!rules)
        return storageError(response, 404, "Bucket not found", "Bucket not found");
    // contentType is no longer empty here, so the type list applies in full: an upload without a
    // type counts as application/octet-stream and is refused by a bucket that does not list it.
    if (!bucketTakes(response, *rules, body.size, contentType))
        return;
    // From here on the statements run with the caller's rights, so the insert is subject to the
    // storage policies.
    tx.actAs(*identity);
    std::string id;
    try {
        const PgResult r = pgExec(tx.get(), insertSql(upsert), {bucket, name, identity->userId, metadata.dump()});
        id = *pgValue(r, 0, 0);
    } catch (const PgError &error) {
        return refuseWrite(response, error);
    }
    tx.commit();
    fs::create_directories(objectsDir(context));
    // With an upsert the id is that of the existing row, so the rename puts the new file in place
    // of the earlier one.
    fs::rename(body.path, objectsDir(context) / id);
    sendJson(response, 200, {{"Key", bucket + "/" + name}, {"Id", id}});
}

// The row is looked up as the caller, so an object that a policy hides gets the same 404 as one
// that does not exist.
void download(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const std::string bucket = request.matches[1];
    const std::string name = request.matches[2];
    if (!checkNames(response, bucket, name))
        return;
    const auto identity = caller(context, request, response);
    if (!identity)
        return;
    CallerTransaction tx(context, *identity);
    const PgResult r = pgExec(tx.get(), "select id, metadata::text from storage.objects where bucket_id = $1 and name = $2", {bucket, name});
    // The transaction ends before the file is sent. The result stays readable, as libpq holds it
    // in client memory.
    tx.commit();
    if (PQntuples(r.get()) != 1)
        return storageError(response, 404, "not_found", "Object not found");
    sendObject(context, response, *pgValue(r, 0, 0), name, json::parse(*pgValue(r, 0, 1)));
}

// No caller is identified, so "b.public" in the query is the sole gate and has to stay. An object
// in a private bucket gets the same 404 as a missing one.
void downloadPublic(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const std::string bucket = request.matches[1];
    const std::string name = request.matches[2];
    if (!checkNames(response, bucket, name))
        return;
    PgLease lease = context.pool.acquire();
    const PgResult r = pgExec(lease.get(),
                              "select o.id, o.metadata::text from storage.objects o join storage.buckets b on b.id = o.bucket_id "
                              "where b.public and o.bucket_id = $1 and o.name = $2",
                              {bucket, name});
    if (PQntuples(r.get()) != 1)
        return storageError(response, 404, "not_found", "Object not found");
    sendObject(context, response, *pgValue(r, 0, 0), name, json::parse(*pgValue(r, 0, 1)));
}

// Despite the member's name, "prefixes" holds full object names: "a" deletes the object "a" and
// leaves "a/b.pdf" alone.
void removeObjects(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const std::string bucket = request.matches[1];
    auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["prefixes"].is_array())
        return storageError(response, 400, "Invalid Input", "body must have required property 'prefixes'");
    // All names are checked before anything is deleted, so one invalid name refuses the whole
    // request.
    for (const json &p : (*body)["prefixes"])
        if (!p.is_string() || !checkNames(response, bucket, p.get<std::string>()))
            return;
    const auto identity = caller(context, request, response);
    if (!identity)
        return;
    CallerTransaction tx(context, *identity);
    // The names travel as one JSON parameter, which keeps the statement fixed however many there
    // are. Names that match no row the caller may delete are simply absent from the answer.
    const PgResult r = pgExec(tx.get(),
                              "delete from storage.objects where bucket_id = $1 "
                              "and name in (select jsonb_array_elements_text($2::jsonb)) "
                              "returning id::text, json_build_object('id', id, 'bucket_id', bucket_id, 'name', name, 'owner', owner, "
                              "'metadata', metadata, 'created_at', created_at, 'updated_at', updated_at, "
                              "'last_accessed_at', last_accessed_at)::text",
                              {bucket, (*body)["prefixes"].dump()});
    tx.commit();
    json removed = json::array();
    // The files are removed after the commit, since a rollback would leave rows that still point
    // to them. A failure to remove one is ignored and the object is still reported as deleted.
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        std::error_code ignored;
        fs::remove(objectsDir(context) / *pgValue(r, i, 0), ignored);
        removed.push_back(json::parse(*pgValue(r, i, 1)));
    }
    sendJson(response, 200, removed);
}

// Encodes segment by segment so that the slashes between them survive: "a b/c" becomes "a%20b/c".
// Encoding the whole path at once would turn each slash into %2F.
std::string encodePath(const std::string &path)
{
    std::string out;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        out += httplib::detail::encode_query_param(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return out;
        out += '/';
        start = slash + 1;
    }
}

// Shows one folder level, like a directory listing: all rows below the prefix are fetched, deeper
// ones are folded into folders, and only then are the entries sorted and cut into a page.
void list(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const std::string bucket = request.matches[1];
    auto body = jsonBody(request);
    if (!body || !body->is_object())
        return storageError(response, 400, "Invalid Input", "body must be an object");
    if (!validBucketId(bucket))
        return storageError(response, 400, "InvalidBucketName", "Bucket name invalid");
    // value() throws for a member of another type than its default: the types are checked first.
    const json &sortBy = (*body)["sortBy"];
    // is_number_unsigned refuses -1 and 10.5, so the conversions to size_t below cannot wrap. An
    // absent sortBy was turned into null by the lookup above and is accepted.
    if (!hasType(*body, "prefix", &json::is_string) || !hasType(*body, "search", &json::is_string)
        || !hasType(*body, "limit", &json::is_number_unsigned) || !hasType(*body, "offset", &json::is_number_unsigned)
        || !(sortBy.is_null() || (sortBy.is_object() && hasType(sortBy, "order", &json::is_string))))
        return storageError(response, 400, "Invalid Input", "prefix, search and sortBy.order must be text, limit and offset whole numbers");
    // Brings the prefix into the form "folder/": "/docs" becomes "docs/", while "" and "/" both
    // become "" and list the root. The closing slash keeps "docs2/x" out of a listing of "docs".
    std::string prefix = body->value("prefix", "");
    while (!prefix.empty() && prefix.front() == '/')
        prefix.erase(0, 1);
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    const std::size_t limit = body->value("limit", std::size_t(100));
    const std::size_t offset = body->value("offset", std::size_t(0));
    const std::string search = asciiLowered(body->value("search", ""));
    const bool descending = sortBy.is_object() && sortBy.value("order", "asc") == "desc";
    const auto identity = caller(context, request, response);
    if (!identity)
        return;
    CallerTransaction tx(context, *identity);
    // left() compares the prefix literally, whereas LIKE would treat "%" and "_" in it as
    // wildcards. The match also guarantees that the substr below starts within the name.
    const PgResult r = pgExec(tx.get(),
                              "select name, json_build_object('id', id, 'updated_at', updated_at, 'created_at', created_at, "
                              "'last_accessed_at', last_accessed_at, 'metadata', metadata)::text "
                              "from storage.objects where bucket_id = $1 and left(name, length($2)) = $2 order by name",
                              {bucket, prefix});
    tx.commit();
    // Objects deeper than the prefix show up once as their first folder, as the hosted API lists them.
    std::vector<json> entries;
    std::set<std::string> folders;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const std::string rest = pgValue(r, i, 0)->substr(prefix.size());
        // With the prefix "docs/", the rows docs/a.txt, docs/b/c.txt and docs/b/d.txt give two
        // entries, "a.txt" and "b".
        const auto slash = rest.find('/');
        const std::string entryName = slash == std::string::npos ? rest : rest.substr(0, slash);
        // The search matches the start of the entry's own name, without regard to ASCII case.
        if (!search.empty() && asciiLowered(entryName).rfind(search, 0) != 0)
            continue;
        if (slash != std::string::npos) {
            // insert reports true only for the first object of a folder, so the folder is listed
            // once. Its null id tells a client that the entry is not an object.
            if (folders.insert(entryName).second)
                entries.push_back({{"name", entryName}, {"id", nullptr}, {"updated_at", nullptr}, {"created_at", nullptr},
                                   {"last_accessed_at", nullptr}, {"metadata", nullptr}});
            continue;
        }
        json entry = json::parse(*pgValue(r, i, 1));
        entry["name"] = entryName;
        entries.push_back(std::move(entry));
    }
    // Sorts by byte value, whatever collation the query's order used. Both comparisons are strict,
    // as the sort requires, so entries with equal names keep the order of the query.
    std::stable_sort(entries.begin(), entries.end(), [descending](const json &a, const json &b) {
        return descending ? a["name"].get<std::string>() > b["name"].get<std::string>()
                          : a["name"].get<std::string>() < b["name"].get<std::string>();
    });
    // offset and limit count entries and not rows, so a folder with many objects takes one place.
    // An offset past the end gives an empty array.
    json page = json::array();
    for (std::size_t i = offset; i < entries.size() && page.size() < limit; ++i)
        page.push_back(entries[i]);
    sendJson(response, 200, page);
}

// A signed link is a bearer credential that cannot be withdrawn: it lives a bounded time.
void signedUrlTooLong(const ServerContext &context, httplib::Response &response)
{
    storageError(response, 400, "Invalid Input",
                 "expiresIn must be at most " + std::to_string(context.options.signedUrlMaxSeconds) + " seconds");
}

// A signed URL may be made by whoever may read the object; it then serves that object, in that
// version, to anyone holding it. It names the object's id and content tag, not only its path: an
// object deleted and stored again under the same path, or replaced, is another one.
std::optional<std::string> signPath(ServerContext &context, PGconn *connection, const std::string &bucket, const std::string &name,
                                    long long expiresIn)
{
    // Runs on the caller's transaction, so an object the caller may not read gives no row and no
    // link. A missing eTag is read as '', and downloadSigned has to use the same coalesce or such
    // links would not match.
    const PgResult r = pgExec(connection, "select id::text, coalesce(metadata ->> 'eTag', '') from storage.objects "
                                          "where bucket_id = $1 and name = $2",
                              {bucket, name});
    if (PQntuples(r.get()) != 1)
        return std::nullopt;
    const long long now = nowSeconds();
    // With now at 1000 and expiresIn at 60 the token expires at 1060.
    const std::string token = context.jwt.sign({{"url", bucket + "/" + name}, {"oid", *pgValue(r, 0, 0)}, {"etag", *pgValue(r, 0, 1)},
                                                {"iat", now}, {"exp", now + expiresIn}});
    // The path lacks the "/storage/v1" under which the routes are registered, so the client has to
    // put it in front.
    return "/object/sign/" + encodePath(bucket + "/" + name) + "?token=" + token;
}

// The lifetime is checked before the caller is identified or the database asked, so a bad request
// costs no connection.
void createSignedUrl(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const std::string bucket = request.matches[1];
    const std::string name = request.matches[2];
    if (!checkNames(response, bucket, name))
        return;
    auto body = jsonBody(request);
    // An absent expiresIn reads as null and fails the integer test, as does 60.5. Zero and
    // negative lifetimes are refused as well.
    if (!body || !body->is_object() || !(*body)["expiresIn"].is_number_integer() || (*body)["expiresIn"].get<long long>() <= 0)
        return storageError(response, 400, "Invalid Input", "body must have required property 'expiresIn'");
    if ((*body)["expiresIn"].get<long long>() > context.options.signedUrlMaxSeconds)
        return signedUrlTooLong(context, response);
    const auto identity = caller(context, request, response);
    if (!identity)
        return;
    CallerTransaction tx(context, *identity);
    const auto url = signPath(context, tx.get(), bucket, name, (*body)["expiresIn"].get<long long>());
    tx.commit();
    if (!url)
        return storageError(response, 404, "not_found", "Object not found");
    sendJson(response, 200, {{"signedURL", *url}});
}

// Signs several paths in one transaction. The answer has one element per requested path, in the
// same order, so a client can pair them by position.
void createSignedUrls(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const std::string bucket = request.matches[1];
    auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["expiresIn"].is_number_integer() || !(*body)["paths"].is_array()
        || (*body)["expiresIn"].get<long long>() <= 0)
        return storageError(response, 400, "Invalid Input", "body must have required properties 'expiresIn' and 'paths'");
    if ((*body)["expiresIn"].get<long long>() > context.options.signedUrlMaxSeconds)
        return signedUrlTooLong(context, response);
    if (!validBucketId(bucket))
        return storageError(response, 400, "InvalidBucketName", "Bucket name invalid");
    const auto identity = caller(context, request, response);
    if (!identity)
        return;
    CallerTransaction tx(context, *identity);
    json answer = json::array();
    for (const json &p : (*body)["paths"]) {
        // A path that is not text becomes an empty name, which validObjectName refuses. It then
        // gets an error entry of its own and the other paths are still signed.
        const std::string name = p.is_string() ? p.get<std::string>() : std::string();
        std::optional<std::string> url;
        if (validObjectName(name))
            url = signPath(context, tx.get(), bucket, name, (*body)["expiresIn"].get<long long>());
        answer.push_back({{"path", name},
                          {"error", url ? json(nullptr) : json("Either the object does not exist or you do not have access to it")},
                          {"signedURL", url ? json(*url) : json(nullptr)}});
    }
    tx.commit();
    sendJson(response, 200, answer);
}

// The token takes the place of a caller: the right to read was checked when the link was made and
// is not asked again here.
void downloadSigned(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const std::string bucket = request.matches[1];
    const std::string name = request.matches[2];
    if (!checkNames(response, bucket, name))
        return;
    JwtError error = JwtError::None;
    const auto claims = context.jwt.verify(request.get_param_value("token"), &error);
    // The url claim must equal the requested path, so a token made for one object does not open
    // another. Tokens without an oid are refused. When the token verifies but its claims do not
    // fit, error is still None and the message is "invalid signature".
    if (!claims || claims->value("url", "") != bucket + "/" + name || !(*claims)["oid"].is_string())
        return storageError(response, 400, "InvalidSignature", error == JwtError::Expired ? "jwt expired" : "invalid signature");
    PgLease lease = context.pool.acquire();
    // Besides the path, the id and the eTag must still match. An object stored anew has another id
    // and a replaced one has a new eTag, and in both cases the link ends in 404.
    const PgResult r = pgExec(lease.get(),
                              "select id, metadata::text from storage.objects where bucket_id = $1 and name = $2 "
                              "and id::text = $3 and coalesce(metadata ->> 'eTag', '') = $4",
                              {bucket, name, claims->value("oid", ""), claims->value("etag", "")});
    if (PQntuples(r.get()) != 1)
        return storageError(response, 404, "not_found", "Object not found");
    sendObject(context, response, *pgValue(r, 0, 0), name, json::parse(*pgValue(r, 0, 1)));
}

// Serves both the list and the single bucket. Only the second route has a path group, so matches
// holds more than one element just for that one.
void listBuckets(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto identity = caller(context, request, response);
    if (!identity)
        return;
    CallerTransaction tx(context, *identity);
    const bool one = request.matches.size() > 1;
    // An empty parameter selects all buckets the caller may see. json_agg over no rows gives null,
    // which coalesce turns into "[]" so that the parse below has valid JSON.
    const PgResult r = pgExec(tx.get(),
                              "select coalesce(json_agg(b order by b.id)::text, '[]') from storage.buckets b where $1 = '' or b.id = $1",
                              {one ? std::string(request.matches[1]) : std::string()});
    tx.commit();
    json buckets = json::parse(*pgValue(r, 0, 0));
    if (!one)
        return sendJson(response, 200, buckets);
    // A bucket hidden from the caller looks the same as one that does not exist.
    if (buckets.empty())
        return storageError(response, 404, "Bucket not found", "Bucket not found");
    sendJson(response, 200, buckets[0]);
}

void createBucket(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    if (!body || !body->is_object())
        return storageError(response, 400, "Invalid Input", "body must be an object");
    if (!hasType(*body, "id", &json::is_string) || !hasType(*body, "name", &json::is_string)
        || !hasType(*body, "public", &json::is_boolean))
        return storageError(response, 400, "Invalid Input", "id and name must be text, public a boolean");
    // The id falls back to the name, and with neither given it is empty and refused below. The
    // inner value() is evaluated even when an id is present, so both types had to be checked
    // first.
    const std::string id = body->value("id", body->value("name", ""));
    if (!validBucketId(id))
        return storageError(response, 400, "InvalidBucketName", "Bucket name invalid");
    const auto identity = caller(context, request, response);
    if (!identity)
        return;
    CallerTransaction tx(context, *identity);
    try {
        // $1 fills both id and name, so a request with id "a" and name "b" creates a bucket named
        // "a".
        pgExec(tx.get(), "insert into storage.buckets (id, name, public, owner) values ($1, $1, $2::boolean, $3::uuid)",
               {id, body->value("public", false) ? "true" : "false", identity->userId});
    } catch (const PgError &error) {
        return refuseWrite(response, error);
    }
    tx.commit();
    sendJson(response, 200, {{"name", id}});
}

} // namespace

// The library tries routes in the order they are registered and takes the first match. The
// patterns with a fixed word after "object/" must therefore precede the general one, which would
// read /object/sign/docs/a.pdf as the bucket "sign" with the object "docs/a.pdf".
void registerStorageRoutes(httplib::Server &server, ServerContext &context)
{
    // The handlers copy this pointer, so the context must live as long as the server.
    ServerContext *c = &context;
    server.Get("/storage/v1/bucket", [c](const auto &req, auto &res) { listBuckets(*c, req, res); });
    server.Get(R"(/storage/v1/bucket/([^/]+))", [c](const auto &req, auto &res) { listBuckets(*c, req, res); });
    server.Post("/storage/v1/bucket", withBody([c](const auto &req, auto &res) { createBucket(*c, req, res); }));
    server.Post(R"(/storage/v1/object/list/([^/]+))", withBody([c](const auto &req, auto &res) { list(*c, req, res); }));
    server.Post(R"(/storage/v1/object/sign/([^/]+))", withBody([c](const auto &req, auto &res) { createSignedUrls(*c, req, res); }));
    server.Post(R"(/storage/v1/object/sign/([^/]+)/(.+))", withBody([c](const auto &req, auto &res) { createSignedUrl(*c, req, res); }));
    server.Get(R"(/storage/v1/object/sign/([^/]+)/(.+))", [c](const auto &req, auto &res) { downloadSigned(*c, req, res); });
    server.Get(R"(/storage/v1/object/public/([^/]+)/(.+))", [c](const auto &req, auto &res) { downloadPublic(*c, req, res); });
    server.Get(R"(/storage/v1/object/authenticated/([^/]+)/(.+))", [c](const auto &req, auto &res) { download(*c, req, res); });
    server.Get(R"(/storage/v1/object/([^/]+)/(.+))", [c](const auto &req, auto &res) { download(*c, req, res); });
    // Objects may be as large as a document file; each bucket's own limit still applies, and both
    // are checked before the file is read.
    // The spool quota is the verified caller's.
    const auto admit = [c](bool forceUpsert) {
        // Captures forceUpsert by value, since the returned function outlives this call. nullopt
        // refuses the upload with the response already written; a string admits it.
        return [c, forceUpsert](const httplib::Request &req, httplib::Response &res) -> std::optional<std::string> {
            if (!admitUpload(*c, req, res, forceUpsert))
                return std::nullopt;
            return uploader(*c, req);
        };
    };
    // POST replaces an object only when the x-upsert header says "true". The flag given to upload
    // and the one given to admit must agree.
    server.Post(R"(/storage/v1/object/([^/]+)/(.+))",
                withFileBody([c](const auto &req, auto &res, const SpooledBody &body) { upload(*c, req, res, false, body); },
                             kMaxDocumentBytes, admit(false)));
    // PUT replaces an existing object whatever the header says, and creates it if there is none.
    server.Put(R"(/storage/v1/object/([^/]+)/(.+))",
               withFileBody([c](const auto &req, auto &res, const SpooledBody &body) { upload(*c, req, res, true, body); },
                            kMaxDocumentBytes, admit(true)));
    server.Delete(R"(/storage/v1/object/([^/]+))", withBody([c](const auto &req, auto &res) { removeObjects(*c, req, res); }));
}

} // namespace morvane::backend
