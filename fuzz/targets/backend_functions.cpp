// Every edge function's body, called with a stand-in context: a signed-in member (or anyone, for
// a function opened from a mailed link) and a database that is never reachable, so a handler reads
// its request up to its first database access instead of stopping where the route takes its lease.
// The first line names the function, then optionally the method (POST when none) and a query
// ("name=value&..."); the rest is the body. Nothing but the database's absence leaves a handler,
// and an answer it gives has an HTTP status and, when it says JSON, a body that parses.
#include "fuzz_input.h"

#include "core/pg.h"
#include "core/server_context.h"
#include "functions/function_registry.h"
#include "functions/safe_account.h"

#include <httplib.h>

#include <filesystem>

using namespace morvane::backend;

namespace {

struct FunctionsHarness
{
    // No server listens there: acquiring a connection fails at once, as with a database that is down.
    PgPool pool{"host=" + (std::filesystem::temp_directory_path() / "morvane-fuzz-no-database").string()
                    + " port=1 connect_timeout=1",
                2};
    ServerContext context{Options{}, Jwt("fuzz-secret-fuzz-secret-fuzz-secret"), pool, nullptr, "http://127.0.0.1:54321",
                          {}, {}, {}, {}, {}, {}, {}, {}};
    Identity member;
    Identity anyone;

    FunctionsHarness()
    {
        context.options.test = true;
        // Configured as a server that offers the safe's account mode, so its requests are read.
        setSafeAccountKey(std::string(32, 'k'));
        member.role = "authenticated";
        member.userId = "6f1c2a4e-8d3b-4c5a-9e7f-0a1b2c3d4e5f";
        member.claims = {{"role", "authenticated"}, {"sub", *member.userId}, {"email", "member@example.com"}};
        member.token = context.jwt.sign(member.claims);
        anyone.role = "anon";
        anyone.claims = nlohmann::json::object();
    }
};

FunctionsHarness &functionsHarness()
{
    static FunctionsHarness harness;
    return harness;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    functionsHarness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FunctionsHarness &harness = functionsHarness();
    const auto [head, body] = fuzz::firstLine(fuzz::text(data, size));
    const std::string line(head);
    const std::size_t blank = line.find(' ');
    bool withoutToken = false;
    const FunctionHandler *handler = findFunction(line.substr(0, blank), true, &withoutToken);
    if (!handler)
        return 0;
    FunctionRequest request;
    request.method = "POST";
    request.body = body;
    request.headers["content-type"] = "application/json";
    if (blank != std::string::npos) {
        const std::string rest = line.substr(blank + 1);
        const std::size_t second = rest.find(' ');
        request.method = rest.substr(0, second);
        if (second != std::string::npos) {
            httplib::Params params;
            httplib::detail::parse_query_text(rest.substr(second + 1), params);
            request.query.assign(params.begin(), params.end());
        }
    }
    LeaseOnDemand database(harness.pool);
    FunctionResponse answer;
    try {
        answer = (*handler)(FunctionContext{withoutToken ? harness.anyone : harness.member, database, harness.context},
                            request);
    } catch (const PgError &) {
        return 0;
    } catch (const PoolBusy &) {
        return 0;
    } catch (const std::exception &error) {
        fuzz::fail("only the database's absence leaves a function", line + ": " + error.what());
    }
    fuzz::check(answer.status >= 100 && answer.status <= 599, "an answer has an HTTP status", std::to_string(answer.status));
    if (answer.contentType == "application/json")
        fuzz::check(!nlohmann::json::parse(answer.body, nullptr, false).is_discarded(), "a JSON answer parses",
                    line + ": " + answer.body);
    return 0;
}
