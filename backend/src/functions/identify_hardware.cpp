/*
 * Looks up a scanned hardware code and answers in one pass: requests that are unauthenticated,
 * oversized or malformed are turned away, the body is reduced to a trimmed code and a photo flag,
 * and the catalogue is queried for an exact match. A match dictates the whole HTTP answer, its
 * status included, while an unknown code still gets a 200 with zero confidence. The handler keeps
 * nothing between calls.
 */
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace morvane::backend {

namespace {

// A label photo of 2200 pixels' width as Base64, with room to spare; more is not a photo.
constexpr std::size_t kMaxIdentifyBodyBytes = 12u * 1024 * 1024;

FunctionResponse identifyError(int status, const std::string &message)
{
    return {status, nlohmann::json{{"error", message}}.dump()};
}

// The stand-in for the recognition service: a scanned code is looked up in the local
// catalogue, whose stored answer goes back unchanged; images are not analysed here.
FunctionResponse identifyHardware(const FunctionContext &context, const FunctionRequest &request)
{
    // Comes first, so an anonymous caller learns nothing about the body or the catalogue.
    if (!context.caller.userId)
        return identifyError(401, "Utente non autenticato.");
    // Checked before parsing, so an oversized body never costs a JSON parse. The limit is
    // 12,582,912 bytes, and a body of exactly that size passes.
    if (request.body.size() > kMaxIdentifyBodyBytes)
        return identifyError(413, "Richiesta troppo grande.");
    // With exceptions off, bad JSON gives a discarded value, and an empty body becomes null.
    // Neither is an object, so both get the 400 below.
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return identifyError(400, "Richiesta non valida.");

    std::string code;
    if (const auto it = body.find("scanned_code"); it != body.end() && !it->is_null()) {
        if (!it->is_string())
            return identifyError(400, "Richiesta non valida.");
        code = trimmedOfAllSpace(it->get<std::string>());
    }
    bool photo = false;
    if (const auto it = body.find("image_base64"); it != body.end() && !it->is_null()) {
        if (!it->is_string())
            return identifyError(400, "Richiesta non valida.");
        // Only emptiness matters, so the large string is read by reference and not copied.
        photo = !it->get_ref<const std::string &>().empty();
    }

    // A code wins when a photo comes too. A code made only of spaces was trimmed to empty and
    // counts as absent.
    if (code.empty()) {
        if (photo)
            return {200, nlohmann::json{{"error", "Il riconoscimento delle immagini non è disponibile su questo "
                                                  "server: inserisci o scansiona il codice dell’etichetta."}}
                             .dump()};
        return identifyError(400, "Richiesta non valida: nessun codice e nessuna immagine.");
    }

    const PgResult stored = pgExec(context.service(),
                                   "select status::text, content_type, body from local.hardware_catalogue where code = $1",
                                   {code});
    // No status value means no match, and control falls through to the zero-confidence answer.
    if (const auto status = pgValue(stored, 0, 0)) {
        FunctionResponse answer;
        answer.status = std::stoi(*status);
        answer.contentType = pgValue(stored, 0, 1).value_or("application/json");
        answer.body = pgValue(stored, 0, 2).value_or(std::string());
        return answer;
    }
    nlohmann::json result = {
        {"scanned_code", code},
        {"confidence", 0},
        {"evidence", "Il catalogo locale non ha corrispondenze per il codice " + code + "."},
        {"source_urls", nlohmann::json::array()},
    };
    return {200, nlohmann::json{{"error", nullptr}, {"result", result}}.dump()};
}

const FunctionRegistrar identifyHardwareRegistrar("identify-hardware", identifyHardware);

} // namespace

} // namespace morvane::backend
