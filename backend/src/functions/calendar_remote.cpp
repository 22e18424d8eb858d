/*
 * Talks to remote calendar servers over HTTPS and keeps their credentials sealed. A typed address
 * goes through parseHttpsAddress, then resolveCalendarHost, which checks what the name resolves to
 * and gives the numeric address a DavConnection is pinned to. DavConnection::send makes the
 * requests, passing each answer through davReplyOf and davRedirectOf to decide whether to go on,
 * and parseMultistatus turns a returned body into properties. providerRequest is a separate,
 * simpler route for OAuth providers that shares the capped read. The process-wide settings sit
 * behind a mutex, and their key must be set before anything is sealed or opened.
 */
#include "functions/calendar_remote.h"

#include "core/crypto.h"
#include "core/http.h"
#include "functions/team_function_support.h"

#include <httplib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace morvane::backend {

namespace {

// Guards s_settings; both accessors take it, and the rest of the code reads the settings through
// calendarSettings().
std::mutex s_settingsMutex;
CalendarSettings s_settings;

// Sealing and opening both cut the sealed bytes by these two sizes, so changing either makes
// values sealed earlier impossible to open.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kMaxAnswer = 10 * 1024 * 1024;
// Counts the redirects followed, not the requests: send makes up to six.
constexpr int kMaxRedirects = 5;

bool refusedV4(std::uint32_t a)
{
    // The prefix length must be 1 to 32: with 0 the shift would be by 32, which is undefined for a
    // 32-bit value.
    const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8)     // this network, unspecified
           || in(0x7f000000, 8)  // loopback
           || in(0x0a000000, 8)  // private
           || in(0xac100000, 12) // private
           || in(0xc0a80000, 16) // private
           || in(0xa9fe0000, 16) // link-local
           || in(0x64400000, 10) // shared address space
           || in(0xc0000000, 24) // protocol assignments
           || in(0xc6120000, 15) // benchmarking
           || in(0xe0000000, 4)  // multicast
           || in(0xf0000000, 4); // reserved, broadcast included
}

// The remote server decides how much it sends: an answer beyond any calendar's size is
// refused while it is read, not after.
// Likewise an answer that trickles on past the deadline, when there is one.
template <typename Client>
bool sendCapped(Client &client, httplib::Request &request, httplib::Response &response, std::string &body,
                std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
{
    // Set by the receiver and read after the send, so a refused answer counts as a failure
    // whatever the client itself reports. The receiver holds references to this local and to
    // `body`, so the request must not be sent again once this function has returned.
    bool refused = false;
    request.content_receiver = [&body, &refused, deadline](const char *data, std::size_t length, std::uint64_t,
                                                           std::uint64_t) {
        // Tested before the append, so `body` stays within the limit. The deadline is looked at
        // when a chunk arrives; a server that sends nothing at all is ended by the read time-out
        // instead.
        if (body.size() + length > kMaxAnswer || (deadline && std::chrono::steady_clock::now() > *deadline)) {
            refused = true;
            return false;
        }
        body.append(data, length);
        return true;
    };
    httplib::Error error = httplib::Error::Success;
    return client.send(request, response, error) && !refused;
}

// A time-out of `limit` seconds, or what is left before the deadline when that is less.
std::pair<time_t, time_t> timeoutWithin(int limit, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    // Works in microseconds, then splits into the seconds and microseconds the client expects:
    // with a limit of 10 and 2.5 seconds left, the result is {2, 500000}.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::seconds(limit));
    if (deadline)
        left = std::min(left, std::chrono::duration_cast<std::chrono::microseconds>(*deadline - std::chrono::steady_clock::now()));
    // A deadline already passed would give a negative time-out, and one about to pass a zero; one
    // millisecond is the least handed to the client.
    left = std::max(left, std::chrono::microseconds(1000));
    return {time_t(left.count() / 1000000), time_t(left.count() % 1000000)};
}

} // namespace

// Replaces the settings as a whole, so a reader gets either the old set or the new one, not a
// mixture.
void setCalendarSettings(CalendarSettings settings)
{
    std::lock_guard lock(s_settingsMutex);
    s_settings = std::move(settings);
}

// Returns a copy made under the lock. The caller may keep it for as long as it likes, but it won't
// see later changes.
CalendarSettings calendarSettings()
{
    std::lock_guard lock(s_settingsMutex);
    return s_settings;
}

// AES-256-GCM: the result holds the nonce, then as many ciphertext bytes as there were plain ones,
// then the tag. A 20-byte secret gives 12 + 20 + 16 = 48 bytes before encoding. Throws when the
// key is not 32 bytes or OpenSSL fails, so a caller cannot store an unsealed value by mistake.
std::string sealCalendarSecret(std::string_view plain, std::string_view context)
{
    const std::string key = calendarSettings().key;
    if (key.size() != 32)
        throw std::runtime_error("calendar key missing");
    // A new nonce for each call: GCM loses its protection when one nonce is used twice under the
    // same key. It need not be secret and travels at the front of the result.
    const std::string nonce = randomBytes(kNonceSize);
    std::string out = nonce;
    out.resize(kNonceSize + plain.size() + kTagSize);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int final = 0;
    // Taken after the resize, which may move the buffer.
    auto *cipher = reinterpret_cast<unsigned char *>(out.data() + kNonceSize);
    // The order matters to OpenSSL: the cipher is chosen first, then the nonce length, then key
    // and nonce. The first update has no output buffer, which marks `context` as associated data:
    // covered by the tag but not stored, so the opener must supply the same bytes. The tag can be
    // read only after the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                              reinterpret_cast<const unsigned char *>(nonce.data()))
               != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(context.data()),
                             int(context.size()))
               != 1
        || EVP_EncryptUpdate(ctx.get(), cipher, &length, reinterpret_cast<const unsigned char *>(plain.data()),
                             int(plain.size()))
               != 1
        || EVP_EncryptFinal_ex(ctx.get(), cipher + length, &final) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), cipher + plain.size()) != 1)
        throw std::runtime_error("sealing failed");
    return base64UrlEncode(out);
}

// Reverses sealCalendarSecret, but answers nullopt where that one throws: a missing key, bad
// encoding, a wrong context and altered bytes all look the same to the caller.
std::optional<std::string> openCalendarSecret(std::string_view sealed, std::string_view context)
{
    const std::string key = calendarSettings().key;
    std::string raw;
    // The shortest valid value is 28 bytes, the nonce and tag around an empty secret. Without this
    // check the subtraction below would wrap around.
    if (key.size() != 32 || !base64UrlDecode(sealed, raw) || raw.size() < kNonceSize + kTagSize)
        return std::nullopt;
    const std::size_t size = raw.size() - kNonceSize - kTagSize;
    std::string plain(size, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int final = 0;
    auto *cipher = reinterpret_cast<unsigned char *>(raw.data() + kNonceSize);
    // Decryption fills `plain` before the tag has been checked. The expected tag is set just
    // before the final step, which fails if key, nonce, context or ciphertext differ, so `plain`
    // may be returned only after that step succeeds.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                              reinterpret_cast<const unsigned char *>(raw.data()))
               != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(context.data()),
                             int(context.size()))
               != 1
        || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length, cipher, int(size))
               != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), cipher + size) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + length, &final) != 1)
        return std::nullopt;
    return plain;
}

std::string HttpsAddress::origin() const
{
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "https://" + shown + (port == 443 ? std::string() : ":" + std::to_string(port));
}

std::optional<HttpsAddress> parseHttpsAddress(std::string_view text)
{
    // Refuses blanks, control characters and backslashes anywhere in the text, so a path kept from
    // here cannot break up a request line.
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\')
            return std::nullopt;
    constexpr std::string_view scheme = "https://";
    if (text.size() < scheme.size() || asciiLowered(text.substr(0, scheme.size())) != scheme)
        return std::nullopt;
    text.remove_prefix(scheme.size());
    // The authority ends at the first of these three, so an "@" or ":" later in the path or query
    // is not mistaken for user information or a port.
    const std::size_t end = text.find_first_of("/?#");
    const std::string_view authority = text.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view() : text.substr(end);
    if (authority.find('@') != std::string_view::npos || authority.empty())
        return std::nullopt;
    HttpsAddress address;
    std::string_view portText;
    // An IPv6 literal has colons of its own, so the port is looked for after the closing bracket.
    // inet_pton must accept what stands between the brackets, which rules out names and zone
    // suffixes such as "%eth0".
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        address.host = asciiLowered(authority.substr(1, close - 1));
        in6_addr probe{};
        if (inet_pton(AF_INET6, address.host.c_str(), &probe) != 1)
            return std::nullopt;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        // Cuts at the first colon, so a second one lands in the port text and fails the digit
        // check: an IPv6 literal without brackets is refused.
        const std::size_t colon = authority.find(':');
        address.host = asciiLowered(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
        for (const char c : address.host)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'))
                return std::nullopt;
    }
    if (address.host.empty())
        return std::nullopt;
    if (!portText.empty() || (authority.back() == ':')) {
        // Five digits at most keep std::stoi from overflowing; the range check then refuses 0 and
        // anything from 65536 to 99999.
        if (portText.empty() || portText.size() > 5
            || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        address.port = std::stoi(std::string(portText));
        if (address.port < 1 || address.port > 65535)
            return std::nullopt;
    }
    const std::size_t fragment = rest.find('#');
    rest = rest.substr(0, fragment);
    address.path = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
    return address;
}

bool refusedCalendarAddress(const sockaddr *address)
{
    // The address is in network byte order, while refusedV4 compares host order.
    if (address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        return refusedV4(ntohl(v4->sin_addr.s_addr));
    }
    // A family that can't be judged is refused rather than let through.
    if (address->sa_family != AF_INET6)
        return true;
    const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
    const unsigned char *b = v6->sin6_addr.s6_addr;
    // IPv4 inside IPv6 is judged as IPv4: mapped (::ffff:a.b.c.d), compatible (::a.b.c.d, which
    // covers the unspecified and loopback addresses too) and NAT64's well-known 64:ff9b::a.b.c.d.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static const unsigned char compatible[12] = {};
    static const unsigned char nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint32_t embedded =
        (std::uint32_t(b[12]) << 24) | (std::uint32_t(b[13]) << 16) | (std::uint32_t(b[14]) << 8) | b[15];
    if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, compatible, 12) == 0 || std::memcmp(b, nat64, 12) == 0)
        return refusedV4(embedded);
    // A public server has a global unicast address (2000::/3). Outside it lie the reserved ranges
    // and every special one: link-local, unique-local, the old site-local fec0::/10, multicast, the
    // discard-only 100::/64, NAT64's local-use 64:ff9b:1::/48 (a site's own translator, reaching its
    // own IPv4 network) and the IPv4-translated ::ffff:0:0:0/96.
    if ((b[0] & 0xe0) != 0x20)
        return true;
    // The first two 16-bit groups as they are written. 2001:db8::1 gives 0x2001 and 0x0db8 and is
    // refused; 2001:4860:: gives 0x4860 as its second group and passes.
    const unsigned word0 = (unsigned(b[0]) << 8) | b[1];
    const unsigned word1 = (unsigned(b[2]) << 8) | b[3];
    // Inside it, what carries another network's address or reaches no public server: the IETF's
    // protocol assignments 2001::/23 (Teredo's 2001::/32 tunnels to an IPv4 client and server,
    // benchmarking, ORCHID), 6to4's 2002::/16 (an IPv4 address in its next 32 bits, reached through
    // a relay), the documentation prefixes 2001:db8::/32 and 3fff::/20, and SRv6's 5f00::/16.
    return (word0 == 0x2001 && word1 < 0x0200) // 2001::/23
           || (word0 == 0x2001 && word1 == 0x0db8) // 2001:db8::/32
           || word0 == 0x2002                      // 2002::/16
           || (word0 == 0x3fff && word1 < 0x1000)  // 3fff::/20
           || word0 == 0x5f00;                     // 5f00::/16
}

// The name is looked up once, and the caller connects to the address returned, not to the name. A
// second lookup at connection time could give an address that was not checked here.
std::optional<std::string> resolveCalendarHost(const HttpsAddress &address, const std::set<std::string> &allowHosts,
                                               ResolveFailure *failure)
{
    const auto fail = [failure](ResolveFailure why) -> std::optional<std::string> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    addrinfo hints{};
    // Asks for IPv4 and IPv6 alike, so the addresses of both families are judged.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(address.host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return fail(ResolveFailure::Unresolved);
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    // The port is part of the key, so allowing a server on one port does not open the others on
    // the same host. The host is compared as parsed, in lower case and without brackets.
    const bool allowed = allowHosts.count(address.host + ":" + std::to_string(address.port)) > 0;
    std::optional<std::string> pinned;
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        // One refused address fails the whole name, even when an earlier one was acceptable, so
        // the result does not depend on the order the resolver answers in.
        if (!allowed && refusedCalendarAddress(entry->ai_addr))
            return fail(ResolveFailure::Refused);
        char text[INET6_ADDRSTRLEN] = {};
        const void *raw =
            entry->ai_family == AF_INET
                ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr)
                : static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr)->sin6_addr);
        // Keeps the first address that converts; the loop still goes on, because the later ones
        // have to be checked too.
        if (!pinned && inet_ntop(entry->ai_family, raw, text, sizeof text))
            pinned = text;
    }
    if (!pinned)
        return fail(ResolveFailure::Unresolved);
    if (failure)
        *failure = ResolveFailure::None;
    return pinned;
}

DavConnection::DavConnection(HttpsAddress origin, std::string pinnedAddress, std::string caFile)
    : m_origin(std::move(origin))
    , m_pinned(std::move(pinnedAddress))
    , m_caFile(std::move(caFile))
{}

// Only stored here: send applies the credentials to the client it makes for each call, and a
// bearer token, when set, takes precedence over them.
void DavConnection::setBasicAuth(std::string user, std::string password)
{
    m_user = std::move(user);
    m_password = std::move(password);
}

void DavConnection::setBearer(std::string token)
{
    m_bearer = std::move(token);
}

std::optional<std::string> davPathOf(const HttpsAddress &origin, std::string_view href)
{
    if (href.empty())
        return std::nullopt;
    if (href.front() == '/') {
        // A leading "//" names a host, not a path.
        if (href.size() > 1 && href[1] == '/')
            return std::nullopt;
        // A calendar's path is stored after its origin and read again as an address: what the
        // address check refuses is refused here too, and a fragment goes as it goes there.
        if (std::any_of(href.begin(), href.end(), [](char c) {
                return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\';
            }))
            return std::nullopt;
        return std::string(href.substr(0, href.find('#')));
    }
    if (asciiLowered(href.substr(0, 8)) == "https://" || asciiLowered(href.substr(0, 7)) == "http://") {
        const auto parsed = parseHttpsAddress(href);
        if (!parsed || parsed->host != origin.host || parsed->port != origin.port)
            return std::nullopt;
        // Its path taken as an href would name another host: refused as that href is.
        if (parsed->path.rfind("//", 0) == 0)
            return std::nullopt;
        return parsed->path;
    }
    return std::nullopt;
}

DavReply davReplyOf(int status, std::string body, const std::vector<std::pair<std::string, std::string>> &headers)
{
    DavReply reply;
    reply.status = status;
    reply.body = std::move(body);
    // Lower-casing the names lets davRedirectOf find "location" however the server spelled it.
    for (const auto &[name, value] : headers)
        reply.headers[asciiLowered(name)] = value;
    return reply;
}

DavRedirect davRedirectOf(const HttpsAddress &origin, const DavReply &reply)
{
    // 304 lies in the redirect range but sends the request nowhere, so it is handed back as an
    // ordinary answer.
    if (reply.status < 300 || reply.status >= 400 || reply.status == 304)
        return {};
    const auto location = reply.headers.find("location");
    if (location == reply.headers.end())
        return {};
    // The path may be nullopt while `redirects` is true; send takes that as a redirect off the
    // origin and gives up.
    return {true, davPathOf(origin, location->second)};
}

// Builds a new client for each call and follows redirects itself, sending the same method, body
// and headers at every hop. Any failure gives an empty reply with status 0, and `finalPath` is
// then left untouched.
DavReply DavConnection::send(const std::string &method, const std::string &path, const std::string &body,
                             const std::map<std::string, std::string> &headers, std::string *finalPath)
{
    httplib::SSLClient client(m_origin.host, m_origin.port);
    // The connection goes to the pinned address, while the certificate is still checked against
    // the host name.
    client.set_hostname_addr_map({{m_origin.host, m_pinned}});
    client.enable_server_certificate_verification(true);
    // The client's own following would bypass davRedirectOf and could carry the credentials to
    // another origin.
    client.set_follow_location(false);
    client.set_keep_alive(false);
    // The configured CA file is added to the system's default certificates, not used in their
    // place.
    X509_STORE *store = X509_STORE_new();
    X509_STORE_set_default_paths(store);
    if (!m_caFile.empty())
        X509_STORE_load_locations(store, m_caFile.c_str(), nullptr);
    client.set_ca_cert_store(store); // the client's context owns it from here
    if (!m_bearer.empty())
        client.set_bearer_token_auth(m_bearer);
    else if (!m_user.empty() || !m_password.empty())
        client.set_basic_auth(m_user, m_password);

    std::string current = path;
    // Hop 0 is the first request and hops 1 to 5 are redirects; a sixth redirect leaves the loop
    // and ends without an answer.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (m_deadline && std::chrono::steady_clock::now() >= *m_deadline)
            return {};
        // Worked out again for each hop, since earlier hops have used up part of the time before
        // the deadline.
        const auto [connectSeconds, connectMicros] = timeoutWithin(kDavConnectSeconds, m_deadline);
        const auto [readSeconds, readMicros] = timeoutWithin(kDavReadSeconds, m_deadline);
        client.set_connection_timeout(connectSeconds, connectMicros);
        client.set_read_timeout(readSeconds, readMicros);
        client.set_write_timeout(readSeconds, readMicros);
        httplib::Request request;
        request.method = method;
        request.path = current;
        for (const auto &[name, value] : headers)
            request.set_header(name, value);
        // A PUT or POST gets a body and a content type even when the body is empty. The caller's
        // headers are already in place, so XML is the default only where they name no type.
        if (!body.empty() || method == "PUT" || method == "POST") {
            request.body = body;
            if (!request.has_header("Content-Type"))
                request.set_header("Content-Type", "application/xml; charset=utf-8");
        }
        // Hides the parameter of the same name from here to the end of the hop. The request body
        // was copied above, and the next hop sees the parameter again.
        std::string body;
        httplib::Response response;
        if (!sendCapped(client, request, response, body, m_deadline))
            return {};
        const std::vector<std::pair<std::string, std::string>> answered(response.headers.begin(), response.headers.end());
        DavReply reply = davReplyOf(response.status, std::move(body), answered);
        const DavRedirect redirect = davRedirectOf(m_origin, reply);
        if (redirect.redirects) {
            if (!redirect.path)
                return {};
            current = *redirect.path;
            continue;
        }
        // Tells the caller which path really answered, after any redirects.
        if (finalPath)
            *finalPath = current;
        return reply;
    }
    return {};
}

namespace {

// Names an element by its namespace, not its prefix, so <D:href> and <href xmlns="DAV:"> both
// become "{DAV:}href". An element without a namespace gives "{}name".
std::string clark(const xmlNode *node)
{
    const char *ns = node->ns && node->ns->href ? reinterpret_cast<const char *>(node->ns->href) : "";
    return "{" + std::string(ns) + "}" + reinterpret_cast<const char *>(node->name);
}

// libxml2 joins the text of all descendants and hands over a copy, which has to be released with
// xmlFree.
std::string textOf(const xmlNode *node)
{
    xmlChar *content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char *>(content) : "";
    xmlFree(content);
    return out;
}

// Takes the three characters after the first space: in the line below, that space is at index 8
// and characters 9 to 11 give 200. Anything shorter or not numeric gives 0, which no caller takes
// for success.
int statusCode(const std::string &line)
{
    // "HTTP/1.1 200 OK"
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || line.size() < space + 4)
        return 0;
    const std::string code = line.substr(space + 1, 3);
    return std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) ? std::stoi(code) : 0;
}

// Walks the whole subtree and gathers everything into one flat property, so an href or comp counts
// at any depth. The property's own element is not included, only what lies beneath it.
void collect(const xmlNode *node, DavProperty &property)
{
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const std::string name = clark(child);
        property.elements.insert(name);
        if (name == "{DAV:}href")
            property.hrefs.push_back(trimmedOfAllSpace(textOf(child)));
        if (name == "{urn:ietf:params:xml:ns:caldav}comp") {
            xmlChar *compName = xmlGetProp(child, reinterpret_cast<const xmlChar *>("name"));
            if (compName)
                property.comps.emplace_back(reinterpret_cast<const char *>(compName));
            xmlFree(compName);
        }
        collect(child, property);
    }
}

} // namespace

std::optional<std::vector<DavResponse>> parseMultistatus(std::string_view body)
{
    // No document type at all: no external subset, no entity to expand.
    if (body.size() > kMaxAnswer || asciiLowered(body).find("<!doctype") != std::string::npos)
        return std::nullopt;
    // Without a recovery option a malformed document gives a null pointer. The size check above
    // also keeps the cast to int in range.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(body.data(), int(body.size()), "answer.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    // Catches a document type the byte search above cannot see, such as one in a UTF-16 body.
    if (!doc || doc->intSubset || doc->extSubset)
        return std::nullopt;
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root || clark(root) != "{DAV:}multistatus")
        return std::nullopt;
    std::vector<DavResponse> responses;
    for (const xmlNode *node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || clark(node) != "{DAV:}response")
            continue;
        DavResponse response;
        for (const xmlNode *part = node->children; part; part = part->next) {
            if (part->type != XML_ELEMENT_NODE)
                continue;
            const std::string name = clark(part);
            if (name == "{DAV:}href") {
                response.href = trimmedOfAllSpace(textOf(part));
            } else if (name == "{DAV:}status") {
                response.status = statusCode(trimmedOfAllSpace(textOf(part)));
            } else if (name == "{DAV:}propstat") {
                // Status and prop are both collected before either is used, because the status may
                // follow the properties it applies to.
                int status = 0;
                const xmlNode *prop = nullptr;
                for (const xmlNode *inner = part->children; inner; inner = inner->next) {
                    if (inner->type != XML_ELEMENT_NODE)
                        continue;
                    if (clark(inner) == "{DAV:}status")
                        status = statusCode(trimmedOfAllSpace(textOf(inner)));
                    else if (clark(inner) == "{DAV:}prop")
                        prop = inner;
                }
                // A propstat without a readable status keeps 0 and is dropped as well, so a
                // missing property means the server did not deliver it with a 200.
                if (status != 200 || !prop)
                    continue;
                for (const xmlNode *value = prop->children; value; value = value->next) {
                    if (value->type != XML_ELEMENT_NODE)
                        continue;
                    DavProperty property;
                    property.text = textOf(value);
                    collect(value, property);
                    // Several 200 propstats in one response are merged; when a name comes twice,
                    // the later one replaces the earlier.
                    response.properties[clark(value)] = std::move(property);
                }
            }
        }
        // Without an href the properties can't be tied to a resource, so the response is left out.
        if (!response.href.empty())
            responses.push_back(std::move(response));
    }
    // May be empty: a well-formed multistatus without responses is a valid answer, unlike the
    // nullopt of a refused one.
    return responses;
}

// Unlike DavConnection, connects by name without a pinned address, and has no overall deadline:
// the time-outs and the size cap are its limits.
ProviderReply providerRequest(const std::string &origin, const std::string &method, const std::string &path,
                              const std::string &body, const std::string &contentType, const std::string &bearer,
                              const std::map<std::string, std::string> &headers)
{
    httplib::Client client(origin);
    if (!client.is_valid())
        return {};
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(20, 0);
    client.set_write_timeout(20, 0);
    // A redirect comes back to the caller as an answer with its 3xx status, so the bearer token
    // isn't sent on to another place.
    client.set_follow_location(false);
    client.enable_server_certificate_verification(true);
    if (!bearer.empty())
        client.set_bearer_token_auth(bearer);
    httplib::Request request;
    request.method = method;
    request.path = path;
    for (const auto &[name, value] : headers)
        request.set_header(name, value);
    if (!body.empty() || method == "PUT" || method == "POST") {
        request.body = body;
        request.set_header("Content-Type", contentType);
    }
    ProviderReply reply;
    httplib::Response response;
    // Returns a new empty reply, not `reply`, whose body may already hold part of an answer that
    // was cut off.
    if (!sendCapped(client, request, response, reply.body))
        return {};
    reply.status = response.status;
    return reply;
}

} // namespace morvane::backend
