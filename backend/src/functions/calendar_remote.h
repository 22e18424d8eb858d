#pragma once

#include <sys/socket.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the calendar functions need to reach a linked calendar's server: their settings, the check
// of a typed address, the sealing of credentials, an HTTPS client pinned to the checked address and
// the reading of WebDAV answers.
namespace morvane::backend {

struct CalendarSettings
{
    // "host:port" pairs the address check lets through although they resolve to a private or
    // loopback address (a test server, a company's own server on its network).
    std::set<std::string> allowHosts;
    std::string caFile;                                  // trusted besides the system's CAs; empty: none
    std::string icloudUrl = "https://caldav.icloud.com"; // the server of the Apple mode
    int syncInterval = 300;                              // seconds between periodic cycles; 0: none
    std::string key;                                     // 32 bytes, seals the credentials
    // The OAuth providers' origins ("google", "microsoft365"): authorization, tokens and calendars
    // under it. A provider without one cannot be linked.
    std::map<std::string, std::string> oauthOrigins;
};

// The one OAuth client this backend is to the calendar providers (the relay's stand-in serves no other).
inline constexpr const char *kCalendarOAuthClientId = "morvane";

void setCalendarSettings(CalendarSettings settings);
CalendarSettings calendarSettings();

// Retry-After of a refusal for want of a place for remote work (SlowWorkGate): a discovery or a
// synchronisation takes seconds, and so does the next free place.
inline constexpr int kRemoteWorkRetrySeconds = 5;
// A discovery's whole time, and the time-outs of each of a CalDAV server's requests: a real server
// connects within a second or two and starts answering a PROPFIND within a few; a silent one holds a
// place for remote work no longer than this.
inline constexpr int kDiscoverySeconds = 12;
inline constexpr int kDavConnectSeconds = 5;
inline constexpr int kDavReadSeconds = 10;
// How long a request waits for a place for remote work once all are taken: about as long as a
// discovery holds one.
inline constexpr int kRemoteWorkPatienceMs = 12000;

// Seals `plain` under the calendar key with `context` (a row's id) as associated data: a sealed
// value copied to another row does not open. Base64url of nonce, ciphertext and tag.
std::string sealCalendarSecret(std::string_view plain, std::string_view context);
std::optional<std::string> openCalendarSecret(std::string_view sealed, std::string_view context);

// An https address as typed: no user information, a host, a port (443 when absent).
struct HttpsAddress
{
    std::string host; // without the brackets of an IPv6 literal, lower case
    int port = 443;
    std::string path; // starts with "/", query kept, fragment dropped
    std::string origin() const;
};
std::optional<HttpsAddress> parseHttpsAddress(std::string_view text);

// True for loopback, private, link-local, unique-local, 100.64/10, 192.0.0/24, 198.18/15,
// multicast, reserved (240/4, broadcast included) and unspecified addresses, for IPv6 that
// carries such an IPv4 address (mapped, compatible or NAT64's 64:ff9b::/96), for IPv6 outside
// global unicast (2000::/3) and for its special prefixes (Teredo, 6to4, documentation…).
bool refusedCalendarAddress(const sockaddr *address);

// Resolves `host` once and answers the numeric address to pin the connection to; nullopt when it
// does not resolve or any address is refused while "host:port" is not allow-listed.
enum class ResolveFailure
{
    None,
    Unresolved,
    Refused,
};
std::optional<std::string> resolveCalendarHost(const HttpsAddress &address, const std::set<std::string> &allowHosts,
                                               ResolveFailure *failure = nullptr);

struct DavReply
{
    int status = 0; // 0: no answer (connection, TLS, time-out, too large)
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case
};

// One answer as the client keeps it: its status, its body, its header names in lower case (of a
// header given twice, the last in `headers`' order).
DavReply davReplyOf(int status, std::string body, const std::vector<std::pair<std::string, std::string>> &headers);

// Where an answer sends the request next: `redirects` for a redirect (3xx but 304) that names a
// Location, `path` then the path it names on `origin`, nullopt when it leaves it (the request ends
// without an answer). A redirect without a Location is the answer.
struct DavRedirect
{
    bool redirects = false;
    std::optional<std::string> path;
};
DavRedirect davRedirectOf(const HttpsAddress &origin, const DavReply &reply);

// One server's client: connects only to the pinned address, follows at most five redirects that
// stay on the origin, kDavConnectSeconds to connect, kDavReadSeconds a read, answers up to 10 MiB.
class DavConnection final
{
public:
    DavConnection(HttpsAddress origin, std::string pinnedAddress, std::string caFile);
    void setBasicAuth(std::string user, std::string password);
    void setBearer(std::string token);
    // No request goes on past `deadline`: its time-outs shrink to what is left, and an answer still
    // arriving then is dropped (status 0).
    void setDeadline(std::chrono::steady_clock::time_point deadline) { m_deadline = deadline; }
    DavReply send(const std::string &method, const std::string &path, const std::string &body,
                  const std::map<std::string, std::string> &headers = {}, std::string *finalPath = nullptr);
    const HttpsAddress &origin() const { return m_origin; }

private:
    HttpsAddress m_origin;
    std::string m_pinned;
    std::string m_caFile;
    std::string m_user;
    std::string m_password;
    std::string m_bearer;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
};

// One <response> of a 207 multistatus: its href (percent-decoding left to the caller) and the
// properties its 200 propstat carried, keyed "{namespace}name".
struct DavProperty
{
    std::string text;               // the text of the element
    std::vector<std::string> hrefs; // the texts of <href> children
    std::set<std::string> elements; // every descendant element, "{namespace}name"
    std::vector<std::string> comps; // the "name" attributes of <comp> descendants
};
struct DavResponse
{
    std::string href;
    int status = 0; // a response-level <status>, else 0
    std::map<std::string, DavProperty> properties;
};
// Refuses (nullopt) documents with a DTD, undeclared entities or that are not well formed; never
// reaches the network.
std::optional<std::vector<DavResponse>> parseMultistatus(std::string_view body);

// One request to an OAuth provider's origin (configured, not outside input): same timeouts and
// answer limit as DavConnection, no redirects. Status 0: no answer.
struct ProviderReply
{
    int status = 0;
    std::string body;
};
ProviderReply providerRequest(const std::string &origin, const std::string &method, const std::string &path,
                              const std::string &body, const std::string &contentType, const std::string &bearer,
                              const std::map<std::string, std::string> &headers = {});

// The path (with "/" first, no fragment) an href names on `origin`: an absolute path, or an https
// address on the same origin; nullopt for another origin, a relative or scheme-relative href, and
// anything parseHttpsAddress refuses (blanks, control characters, backslashes).
std::optional<std::string> davPathOf(const HttpsAddress &origin, std::string_view href);

} // namespace morvane::backend
