// Tokens from the Authorization and apikey headers. An input whose first line is "signed" gives
// the header and the claims on the next two lines, signed with the server's secret, so the checks
// after the signature are reached too; any other input is the token itself.
#include "fuzz_input.h"

#include "core/crypto.h"
#include "core/http.h"
#include "core/jwt.h"

namespace {

using namespace morvane::backend;

const std::string kSecret = "fuzz-secret-fuzz-secret-fuzz-secret";

struct Server
{
    PgPool pool{"host=/nonexistent port=1", 1};
    ServerContext context{Options{}, Jwt(kSecret), pool, nullptr, "http://127.0.0.1:54321", {}, {}, {}, {}, {}, {}, {}, {}};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Server server;
    const auto [first, rest] = fuzz::firstLine(fuzz::text(data, size));
    std::string token(fuzz::text(data, size));
    if (first == "signed") {
        const auto [header, claims] = fuzz::firstLine(rest);
        const std::string input = base64UrlEncode(header) + "." + base64UrlEncode(claims);
        token = input + "." + base64UrlEncode(hmacSha256(kSecret, input));
    }
    JwtError error = JwtError::Malformed;
    const auto claims = server.context.jwt.verify(token, &error);
    fuzz::check(claims.has_value() == (error == JwtError::None), "a token is either verified or refused with a reason");
    fuzz::check(!claims || claims->is_object(), "verified claims are an object");

    httplib::Request request;
    request.set_header("Authorization", "Bearer " + token);
    TokenProblem problem = TokenProblem::None;
    const auto identity = identify(server.context, request, problem);
    fuzz::check(identity.has_value() == (problem == TokenProblem::None), "a caller is either identified or refused with a reason");
    if (identity) {
        fuzz::check(identity->role == "anon" || identity->role == "authenticated" || identity->role == "service_role",
                    "only the API's roles are assumed", identity->role);
        fuzz::check(identity->role != "authenticated" || identity->userId.has_value(), "a signed-in caller has a user id");
    }
    return 0;
}
