#include "rest/rest_handler.h"

namespace morvane::backend {

RestResponse handleRest(PGconn *, const RestRequest &)
{
    return {404, R"({"code":"PGRST000","message":"not available","details":null,"hint":null})", {}};
}

} // namespace morvane::backend
