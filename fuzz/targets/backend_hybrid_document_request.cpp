// The relay's hybrid-document routes: the document a file request names (first line: its
// X-Morvane-Document header or reservation path) and a reservation's JSON body (the rest).
#include "fuzz_input.h"

#include "core/body_route.h"
#include "core/http.h"
#include "relay/hybrid_document_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace morvane::backend;
    const auto [documentText, bodyText] = fuzz::firstLine(fuzz::text(data, size));
    if (const auto document = readDocumentId(std::string(documentText)))
        // The id names the file in the data folder: nothing in it may leave that folder.
        fuzz::check(isUuidText(*document) && document->find_first_of("/\\.") == std::string::npos,
                    "a document named is a UUID and no path");
    if (!jsonNestingWithin(bodyText, kMaxJsonDepth))
        return 0;
    const nlohmann::json body = nlohmann::json::parse(bodyText, nullptr, false);
    if (body.is_discarded())
        return 0;
    if (const auto reservation = readDocumentReservation(body)) {
        fuzz::check(isUuidText(reservation->documentId) && isUuidText(reservation->serverId), "a reservation names UUIDs");
        fuzz::check(reservation->length >= 0, "a reserved length is not negative");
        fuzz::check(reservation->sha256.size() == 64
                        && reservation->sha256.find_first_not_of("0123456789abcdef") == std::string::npos,
                    "a reserved hash is 64 lower-case hex digits");
    }
    return 0;
}
