// Hybrid document storage on the relay: a company in hybrid mode keeps its files on its own
// server, and the application reaches that server only through the relay. Here the relay plays
// the server too: files lie in the data folder, and a file confirmed stored activates its row,
// as the company server would. The caller's bearer token decides every right, through the same
// membership helpers as the API.
#include "relay/relay_routes.h"

#include "core/body_route.h"
#include "core/caller_transaction.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/pg.h"
#include "relay/hybrid_document_requests.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace morvane::backend {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Files carry their document id as the only name here, so storeFile, readFile and removeFile reach
// the same bytes without keeping a path in the database.
fs::path filesDir(const ServerContext &context)
{
    return context.options.dataDir / "relay" / "documents";
}

// Returns nothing, so a void handler can refuse with "return sendDocumentError(...)"; functions
// returning an optional must send first and then return nullopt.
void sendDocumentError(httplib::Response &response, int status, const std::string &error)
{
    sendJson(response, status, {{"error", error}});
}

// A signed-in caller named by a verified bearer token; the API key alone is not enough here.
std::optional<Identity> relayCaller(const ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    TokenProblem problem = TokenProblem::None;
    std::optional<Identity> identity;
    // Without a bearer token identify is not called and identity stays empty, which ends in the
    // 401 below. What identify puts in problem is not passed on: each failure gives the same
    // answer.
    if (bearerToken(request))
        identity = identify(context, request, problem);
    // The user id is required here because fileRequest later dereferences it without a check of
    // its own.
    if (!identity || identity->role != "authenticated" || !identity->userId) {
        sendDocumentError(response, 401, "unauthorized");
        return std::nullopt;
    }
    return identity;
}

// Whether the caller has the right in the company, judged in the caller's own session on the
// connection the request holds. "store": a document of some category; "store:<category>" of that.
bool callerMay(PGconn *connection, const Identity &identity, const std::string &companyId, const std::string &capability)
{
    // The transaction is over before this returns, so the caller's next statements on the same
    // connection do not run inside it. actAs must come before the question, since the database
    // function judges whoever the session stands for.
    PgTransaction tx(connection);
    actAs(connection, identity);
    // For example, "store" asks with a null category, "store:contratti" drops its six-character
    // prefix and asks for "contratti", and "can_view_documents" goes to the feature check. A
    // document without a category arrives as "store:" and asks with an empty text, not with null.
    const PgResult r = capability == "store" ? pgExec(connection, "select public.document_write_allowed($1::uuid, null)", {companyId})
                       : capability.rfind("store:", 0) == 0
                           ? pgExec(connection, "select public.document_write_allowed($1::uuid, $2)", {companyId, capability.substr(6)})
                           : pgExec(connection, "select public.member_feature_allowed($1::uuid, $2)", {companyId, capability});
    // PostgreSQL writes a true boolean as "t"; a null answer falls back to "f", so only an
    // explicit yes grants the right.
    const bool allowed = pgValue(r, 0, 0).value_or("f") == "t";
    tx.commit();
    return allowed;
}

// A row of relay.document_reservations as read at one moment, plus the caller. It is a copy: a
// later change of the row does not show in it.
struct Reservation
{
    std::string uploader; // the caller who asked for it, as its token named it
    std::string companyId;
    long long length = 0;
    std::string sha256;
    // These routes use "reserved", then "ready" once storeFile has the bytes, and "deleted" after
    // removeFile. No route here leads out of "deleted".
    std::string state;
};

// Gives nullopt when the document has no reservation. The uploader stays empty, because the row
// does not hold it; fileRequest fills it in. The order of the selected columns must match the
// indices read below.
std::optional<Reservation> reservationOf(PGconn *connection, const std::string &documentId)
{
    const PgResult r = pgExec(connection,
                              "select company_id::text, length::text, sha256, state from relay.document_reservations "
                              "where document_id = $1::uuid",
                              {documentId});
    if (PQntuples(r.get()) != 1)
        return std::nullopt;
    return Reservation{{}, *pgValue(r, 0, 0), std::stoll(*pgValue(r, 0, 1)), *pgValue(r, 0, 2), *pgValue(r, 0, 3)};
}

void destination(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto identity = relayCaller(context, request, response);
    if (!identity)
        return;
    const std::string companyId = request.get_param_value("companyId");
    // Checked before any query, because the ::uuid casts would make PostgreSQL raise an error
    // where a plain 400 is wanted.
    if (!isUuidText(companyId))
        return sendDocumentError(response, 400, "invalid_company");
    PgLease lease = context.pool.acquire();
    if (!callerMay(lease.get(), *identity, companyId, "can_view_documents"))
        return sendDocumentError(response, 403, "forbidden");
    const PgResult mode = pgExec(lease.get(),
                                 "select active_mode from public.company_architecture_entitlements where company_id = $1::uuid",
                                 {companyId});
    // The id breaks ties between servers created at the same moment, so the list keeps one order
    // from call to call.
    const PgResult servers = pgExec(lease.get(),
                                    "select id::text from relay.document_servers where company_id = $1::uuid and available "
                                    "order by created_at, id",
                                    {companyId});
    json list = json::array();
    for (int i = 0; i < PQntuples(servers.get()); ++i)
        list.push_back({{"id", *pgValue(servers, i, 0)}});
    // A company without an entitlement row, or with a null mode, still gets 200: the answer then
    // carries "mode": null beside whatever servers were found.
    const auto value = PQntuples(mode.get()) == 1 ? pgValue(mode, 0, 0) : std::nullopt;
    sendJson(response, 200, {{"mode", value ? json(*value) : json(nullptr)}, {"servers", list}});
}

void reserve(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto identity = relayCaller(context, request, response);
    if (!identity)
        return;
    // A body that cannot be read and a body that is no valid reservation both leave asked empty
    // and share one 400.
    auto body = jsonBody(request);
    const auto asked = body ? readDocumentReservation(*body) : std::nullopt;
    if (!asked)
        return sendDocumentError(response, 400, "invalid_reservation");
    // These refer into asked, which lives until the handler returns, so they stay valid through
    // every query below.
    const std::string &documentId = asked->documentId;
    const std::string &serverId = asked->serverId;
    // Refused before a connection is taken. The same limit is given to the upload route, so a
    // reservation of exactly kMaxDocumentBytes passes both.
    if (asked->length > static_cast<long long>(kMaxDocumentBytes))
        return sendDocumentError(response, 413, "too_large");

    PgLease lease = context.pool.acquire();
    // The row comes before the rights check because it supplies the company and category to judge;
    // the caller names only the document, never its company.
    const PgResult row = pgExec(lease.get(),
                                "select company_id::text, storage_path, category, created_by::text from public.documents "
                                "where id = $1::uuid",
                                {documentId});
    if (PQntuples(row.get()) != 1)
        return sendDocumentError(response, 404, "document_not_found");
    const std::string companyId = *pgValue(row, 0, 0);
    // Only a document whose storage path is "hybrid/" followed by its own id belongs to this
    // storage; one kept elsewhere must not get a reservation.
    if (*pgValue(row, 0, 1) != "hybrid/" + documentId)
        return sendDocumentError(response, 400, "not_hybrid");
    // Whoever may store a document of its category reserves it for their own row; naming the
    // bytes of another member's pending document takes the documents edit right.
    if (!callerMay(lease.get(), *identity, companyId, "store:" + pgValue(row, 0, 2).value_or(""))
        || (pgValue(row, 0, 3) != identity->userId && !callerMay(lease.get(), *identity, companyId, "can_edit_documents")))
        return sendDocumentError(response, 403, "forbidden");
    // The server must belong to the document's company and be available. Another company's server
    // gets the same answer as one that does not exist.
    const PgResult server = pgExec(lease.get(), "select 1 from relay.document_servers where id = $1::uuid and company_id = $2::uuid and available",
                                   {serverId, companyId});
    if (PQntuples(server.get()) != 1)
        return sendDocumentError(response, 400, "unknown_server");
    // A reservation not yet fulfilled takes the new length and hash; a stored file keeps its own.
    const PgResult state = pgExec(lease.get(),
                                  "insert into relay.document_reservations (document_id, company_id, server_id, length, sha256) "
                                  "values ($1::uuid, $2::uuid, $3::uuid, $4::bigint, $5) "
                                  "on conflict (document_id) do update set length = excluded.length, sha256 = excluded.sha256, "
                                  "server_id = excluded.server_id, updated_at = now() "
                                  "where relay.document_reservations.state = 'reserved' "
                                  "returning state",
                                  {documentId, companyId, serverId, std::to_string(asked->length), asked->sha256});
    // A returned row means the length and hash just sent are the ones an upload must now match.
    if (PQntuples(state.get()) == 1)
        return sendJson(response, 200, {{"state", *pgValue(state, 0, 0)}});
    // No row came back, so the reservation had already left "reserved" and was not changed. The
    // answer is still 200, and the client has to read the state, such as "ready" or "deleted", to
    // learn that its new values were not taken.
    const auto existing = reservationOf(lease.get(), documentId);
    sendJson(response, 200, {{"state", existing ? existing->state : std::string("reserved")}});
}

void reservationState(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto identity = relayCaller(context, request, response);
    if (!identity)
        return;
    // The route pattern lets through any text without a slash, so the id is checked here before it
    // reaches a query.
    const auto documentId = readDocumentId(request.matches[1]);
    if (!documentId)
        return sendDocumentError(response, 400, "invalid_document");
    PgLease lease = context.pool.acquire();
    const auto reservation = reservationOf(lease.get(), *documentId);
    if (!reservation)
        return sendDocumentError(response, 404, "reservation_not_found");
    // The right is judged in the company the reservation names, which is why the row is loaded
    // first.
    if (!callerMay(lease.get(), *identity, reservation->companyId, "can_view_documents"))
        return sendDocumentError(response, 403, "forbidden");
    sendJson(response, 200, {{"state", reservation->state}});
}

// The reservation a /v1/files request names, when the caller has the right; else answered here.
std::optional<std::pair<std::string, Reservation>> fileRequest(ServerContext &context, PGconn *connection,
                                                               const httplib::Request &request, httplib::Response &response,
                                                               const std::string &capability)
{
    const auto identity = relayCaller(context, request, response);
    if (!identity)
        return std::nullopt;
    // The file routes share one address for PUT, GET and DELETE; the document is named by this
    // header alone.
    const auto documentId = readDocumentId(request.get_header_value("X-Morvane-Document"));
    if (!documentId) {
        sendDocumentError(response, 400, "invalid_document");
        return std::nullopt;
    }
    const auto reservation = reservationOf(connection, *documentId);
    if (!reservation) {
        sendDocumentError(response, 404, "reservation_not_found");
        return std::nullopt;
    }
    // The capability comes from the handler: "store" to upload, "can_view_documents" to read,
    // "can_edit_documents" to delete.
    if (!callerMay(connection, *identity, reservation->companyId, capability)) {
        sendDocumentError(response, 403, "forbidden");
        return std::nullopt;
    }
    Reservation asked = *reservation;
    // The user id is present here: relayCaller has already refused an identity without one.
    asked.uploader = *identity->userId;
    return std::make_pair(*documentId, std::move(asked));
}

// Before a byte of the file is read: a caller who may store, a reservation still open, and the
// length the reservation named. The file counts against the caller's spool quota.
std::optional<std::string> admitFile(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    // The lease goes back when this function returns, so no database connection is held while the
    // body arrives.
    PgLease lease = context.pool.acquire();
    const auto found = fileRequest(context, lease.get(), request, response, "store");
    if (!found)
        return std::nullopt;
    // Only "deleted" is refused, so a document already "ready" may be sent again, as after a lost
    // answer, provided it matches the reservation.
    if (found->second.state == "deleted") {
        sendDocumentError(response, 409, "deleted");
        return std::nullopt;
    }
    // With 1000 bytes reserved, a request declaring 999 is turned away before its body is read.
    // The hash can only be compared in storeFile, once the bytes are there.
    if (declaredLength(request) != found->second.length) {
        sendDocumentError(response, 400, "content_mismatch");
        return std::nullopt;
    }
    // This value tells whose quota the spooled file counts against; nullopt tells that the refusal
    // has already been written to the response.
    return found->second.uploader;
}

void storeFile(ServerContext &context, const httplib::Request &request, httplib::Response &response, const SpooledBody &body)
{
    PgLease lease = context.pool.acquire();
    // Everything is looked up again, because the upload may have taken long enough for the rights,
    // the state or the reserved length and hash to change since admitFile.
    const auto found = fileRequest(context, lease.get(), request, response, "store");
    if (!found)
        return;
    const auto &[documentId, reservation] = *found;
    if (reservation.state == "deleted")
        return sendDocumentError(response, 409, "deleted");
    // Compares what really arrived, not what was declared. If reserve took a new hash during the
    // upload, the old bytes fail here and the document stays as it was.
    if (static_cast<long long>(body.size) != reservation.length || body.sha256Hex != reservation.sha256)
        return sendDocumentError(response, 400, "content_mismatch");
    std::error_code failed;
    fs::create_directories(filesDir(context), failed);
    // Rename puts the whole file in place in one step and replaces an earlier one. It also resets
    // the error code, so a folder that could not be created shows up as a failed rename. Spool and
    // documents folder must share a filesystem, since rename does not copy across two.
    fs::rename(body.path, filesDir(context) / documentId, failed);
    if (failed)
        return sendDocumentError(response, 500, "write_failed");
    // The rows change only after the file is in place, and both together: a document is not made
    // active while its reservation still says "reserved". If the process stops before the commit,
    // the reservation stays open and the upload can be repeated.
    PgTransaction tx(lease.get());
    pgExec(lease.get(), "update relay.document_reservations set state = 'ready', updated_at = now() where document_id = $1::uuid",
           {documentId});
    pgExec(lease.get(), "update public.documents set active = true, updated_at = now() where id = $1::uuid", {documentId});
    tx.commit();
    sendJson(response, 200, json::object());
}

void readFile(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    {
        PgLease lease = context.pool.acquire();
        if (!fileRequest(context, lease.get(), request, response, "can_view_documents"))
            return;
    }
    // The file is sent after the lease went back: a slow reader holds no database connection.
    response.set_header("X-Content-Type-Options", "nosniff");
    // Together with the octet-stream type this makes a browser download the file instead of
    // displaying it in the page.
    response.set_header("Content-Disposition", "attachment");
    // The state is not looked at: a reservation whose bytes never came has no file to open and
    // ends in this 404.
    if (!sendFile(response, filesDir(context) / request.get_header_value("X-Morvane-Document"), "application/octet-stream"))
        return sendDocumentError(response, 404, "file_not_found");
}

void removeFile(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    PgLease lease = context.pool.acquire();
    const auto found = fileRequest(context, lease.get(), request, response, "can_edit_documents");
    if (!found)
        return;
    // A second delete of the same document gets 404, not a repeated success.
    if (found->second.state == "deleted")
        return sendDocumentError(response, 404, "file_not_found");
    std::error_code ignored;
    // A file that does not exist is no error for fs::remove, so a reservation never fulfilled can
    // be deleted too.
    fs::remove(filesDir(context) / found->first, ignored);
    // The row is kept and marked, not removed: it is what makes reserve leave the document alone
    // and storeFile answer 409. The public.documents row is not touched here.
    pgExec(lease.get(), "update relay.document_reservations set state = 'deleted', updated_at = now() where document_id = $1::uuid",
           {found->first});
    sendJson(response, 200, json::object());
}

const RelayRouteRegistrar hybridDocuments([](httplib::Server &server, ServerContext &context) {
    // The handlers copy this pointer and run long after the registration has returned, so the
    // context must outlive the server.
    ServerContext *c = &context;
    server.Get("/hybrid/v1/storage", [c](const auto &req, auto &res) { destination(*c, req, res); });
    server.Post("/hybrid/v1/reservations", withBody([c](const auto &req, auto &res) { reserve(*c, req, res); }));
    server.Get(R"(/hybrid/v1/reservations/([^/]+))", [c](const auto &req, auto &res) { reservationState(*c, req, res); });
    // admitFile runs before the body is read and storeFile after it is spooled, so storeFile can
    // count on a complete file on disk.
    server.Put("/hybrid/v1/files",
               withFileBody([c](const auto &req, auto &res, const SpooledBody &body) { storeFile(*c, req, res, body); }, kMaxDocumentBytes,
                            [c](const auto &req, auto &res) { return admitFile(*c, req, res); }));
    server.Get("/hybrid/v1/files", [c](const auto &req, auto &res) { readFile(*c, req, res); });
    server.Delete("/hybrid/v1/files", withBody([c](const auto &req, auto &res) { removeFile(*c, req, res); }, BodyKind::Bytes));
});

} // namespace

} // namespace morvane::backend
