#include "core/event_server.h"

#include "core/http.h"
#include "core/request_head.h"

#include <asio.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace morvane::backend {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// Connections open per client address, counted from the accept to the close (which may happen on
// a worker), so that one address cannot take every place.
class EventServer::AddressBook
{
public:
    enum class Verdict { Admitted, OverShare, OverCap };

    explicit AddressBook(const ServerLimits &limits)
        : m_cap(limits.maxConnections)
        , m_perAddress(limits.connectionsPerAddress ? limits.connectionsPerAddress
                                                    : std::max<std::size_t>(1, limits.maxConnections / kAddressShare))
        , m_reserve(limits.maxConnections / kAddressShare)
    {
    }

    // Whether `address` may open one more while `open` are open (this one included); counted when
    // admitted. Past its share, or past the cap, the caller may make room and then enter().
    Verdict admit(const std::string &address, std::size_t open)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_held.find(address);
        const std::size_t held = found == m_held.end() ? 0 : found->second;
        if (held >= m_perAddress || (open + m_reserve > m_cap && held >= kFewConnections))
            return Verdict::OverShare;
        if (open > m_cap)
            return Verdict::OverCap;
        ++m_held[address];
        return Verdict::Admitted;
    }

    void enter(const std::string &address)
    {
        std::lock_guard lock(m_mutex);
        ++m_held[address];
    }

    void leave(const std::string &address)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_held.find(address);
        if (found != m_held.end() && --found->second == 0)
            m_held.erase(found);
    }

private:
    std::mutex m_mutex;
    std::size_t m_cap;
    std::size_t m_perAddress;
    std::size_t m_reserve;
    std::unordered_map<std::string, std::size_t> m_held;
};

// Connections the loop holds without a complete head (new, idle between requests, or draining
// after a closing answer), each list in the order they began to wait: the oldest are closed first
// when room is needed. Touched by the loop's thread only.
struct EventServer::Waiting
{
    using List = std::list<std::weak_ptr<Connection>>;
    explicit Waiting(asio::io_context &io) : sweep(io) {}
    List all;
    std::unordered_map<std::string, List> byAddress;
    asio::steady_timer sweep;
    bool sweeping = false;
};

struct EventServer::Acceptor
{
    explicit Acceptor(asio::io_context &io) : acceptor(io) {}
    asio::ip::tcp::acceptor acceptor;
};

struct EventServer::Connection
{
    Connection(asio::io_context &io, std::shared_ptr<std::atomic<std::size_t>> counter)
        : socket(io), timer(io), open(std::move(counter))
    {
        ++*open;
    }
    ~Connection()
    {
        if (heldFd >= 0)
            ::close(heldFd);
        if (addresses)
            addresses->leave(remoteIp);
        --*open;
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    asio::ip::tcp::socket socket;
    // While a worker holds the connection, its descriptor is out of the event loop (see dispatch).
    int heldFd = -1;
    asio::ip::tcp protocol = asio::ip::tcp::v4();
    asio::steady_timer timer;
    std::shared_ptr<std::atomic<std::size_t>> open;
    std::shared_ptr<AddressBook> addresses; // set once the address was admitted
    std::string buffer; // received, not yet handled
    std::array<char, 16384> chunk{};
    std::size_t served = 0;
    std::size_t drained = 0;
    Clock::time_point lastDrained; // when the client last sent bytes after a closing answer
    Clock::time_point drainEnd;    // the latest the connection closes after a closing answer
    // Each arming of the timer; a wait that fired just as the connection moved on must not close it.
    std::uint64_t phase = 0;
    bool headStarted = false;
    Clock::time_point accepted;
    Clock::time_point headDeadline;
    // On the loop's lists of waiting connections (EventServer::Waiting) since waitingSince.
    bool waiting = false;
    Clock::time_point waitingSince;
    std::list<std::weak_ptr<Connection>>::iterator inAll;
    std::list<std::weak_ptr<Connection>>::iterator inAddress;
    std::string remoteIp;
    std::string localIp;
    int remotePort = -1;
    int localPort = -1;
};

namespace {

// A body up to this size leaves in one send with its answer's head.
constexpr std::size_t kJoinedBodyBytes = 64 * 1024;

// One request on a connection a worker holds: first the bytes the event loop already read, then
// the socket itself, every wait bounded by the request's deadline.
class WorkerStream final : public httplib::Stream
{
public:
    WorkerStream(int fd, std::string buffered, Clock::time_point deadline, const EventServer::Connection &connection)
        : m_fd(fd), m_buffered(std::move(buffered)), m_deadline(deadline), m_connection(connection)
    {
    }

    bool is_readable() const override { return m_offset < m_buffered.size() || waitFor(POLLIN); }
    bool is_writable() const override { return waitFor(POLLOUT); }

    // The request ends after this many bytes (its head and its declared body): what follows is the
    // next request's, and a request that declares no body has none.
    void limitTo(std::size_t bytes) { m_limit = bytes; }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_limit)
            size = std::min(size, *m_limit > m_consumed ? *m_limit - m_consumed : std::size_t(0));
        if (size == 0)
            return 0;
        if (m_offset < m_buffered.size()) {
            const std::size_t n = std::min(size, m_buffered.size() - m_offset);
            std::memcpy(ptr, m_buffered.data() + m_offset, n);
            m_offset += n;
            m_consumed += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            const ssize_t n = ::recv(m_fd, ptr, size, 0);
            if (n > 0) {
                m_consumed += static_cast<std::size_t>(n);
                return n;
            }
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLIN))
                continue;
            m_failed = true;
            return -1;
        }
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        // The answer's head waits for the first bytes of its body, so that both leave in one
        // segment: a client that read the head alone would wake a second time for the body.
        if (noteHead(std::string_view(ptr, size))) {
            m_heldHead = headToSend(std::string_view(ptr, size));
            return static_cast<ssize_t>(size);
        }
        if (!m_heldHead.empty()) {
            std::string head = std::move(m_heldHead);
            m_heldHead.clear();
            if (size <= kJoinedBodyBytes) {
                head.append(ptr, size);
                return sendAll(head.data(), head.size()) ? static_cast<ssize_t>(size) : -1;
            }
            if (!sendAll(head.data(), head.size()))
                return -1;
        }
        return sendAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
    }

    // Sends a head still held (an answer without a body); false when that failed.
    bool flush()
    {
        if (m_heldHead.empty())
            return !m_failed;
        const std::string head = std::move(m_heldHead);
        m_heldHead.clear();
        return sendAll(head.data(), head.size());
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_connection.remoteIp;
        port = m_connection.remotePort;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_connection.localIp;
        port = m_connection.localPort;
    }
    socket_t socket() const override { return m_fd; }

    std::size_t consumed() const { return m_consumed; }
    bool failed() const { return m_failed; }
    bool answerCloses() const { return m_answerCloses; }
    // What arrived beyond this request: the start of the next one.
    std::string unread() const { return m_buffered.substr(std::min(m_offset, m_buffered.size())); }

private:
    bool waitFor(short events) const
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd descriptor{m_fd, events, 0};
            const int ready = ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
            if (ready > 0)
                return true; // readiness, hang-up or error alike: the next call tells which
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    bool sendAll(const char *ptr, std::size_t size)
    {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(m_fd, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT))
                continue;
            m_failed = true;
            return false;
        }
        return true;
    }

    // Whether this is the answer's head. The library writes each answer's head in one piece; an
    // interim "100 Continue" comes first and is sent at once, as the client waits for it.
    bool noteHead(std::string_view text)
    {
        if (!m_expectHead || text.rfind("HTTP/", 0) != 0)
            return false;
        const auto space = text.find(' ');
        if (space != std::string_view::npos && space + 1 < text.size() && text[space + 1] == '1')
            return false;
        m_expectHead = false;
        const std::string head = asciiLowered(text.substr(0, text.find("\r\n\r\n"))) + "\r\n";
        // The connection also ends after this answer when the request's body was not read to its
        // end (a refusal before the body, an unknown length): the answer then says so.
        m_answerCloses = head.find("\r\nconnection: close\r\n") != std::string::npos || !m_limit || m_consumed < *m_limit;
        return true;
    }

    // The head as it leaves: an answer after which the connection ends says "Connection: close"
    // and never offers "Keep-Alive".
    std::string headToSend(std::string_view text) const
    {
        if (!m_answerCloses)
            return std::string(text);
        const std::size_t blank = text.find("\r\n\r\n");
        const std::size_t headEnd = blank == std::string_view::npos ? text.size() : blank + 2;
        std::string out;
        bool saysClose = false;
        for (std::size_t start = 0; start < headEnd;) {
            const std::size_t end = std::min(text.find("\r\n", start), headEnd - 2) + 2;
            const std::string_view line = text.substr(start, end - start);
            start = end;
            const std::string lowered = asciiLowered(line);
            if (lowered.rfind("keep-alive:", 0) == 0)
                continue;
            if (lowered.rfind("connection:", 0) == 0 && lowered.find("close") == std::string::npos)
                continue;
            saysClose = saysClose || lowered.rfind("connection:", 0) == 0;
            out += line;
        }
        if (!saysClose)
            out += "Connection: close\r\n";
        out += text.substr(headEnd);
        return out;
    }

    int m_fd;
    std::string m_buffered;
    std::size_t m_offset = 0;
    std::size_t m_consumed = 0;
    Clock::time_point m_deadline;
    const EventServer::Connection &m_connection;
    std::optional<std::size_t> m_limit;
    bool m_failed = false;
    bool m_expectHead = true;
    bool m_answerCloses = false;
    std::string m_heldHead;
};

// After a closing answer, what the client still sends is read and dropped while it keeps coming
// (a pause of kDrainPause ends it), up to these bounds.
constexpr std::size_t kMaxDrainBytes = 128u * 1024 * 1024;
constexpr std::chrono::seconds kDrainPause{2};
constexpr std::chrono::seconds kDrainTime{30};
// A burst of connections (a flood opening them again as fast as they are closed) waits in the
// kernel's queue rather than having its SYNs dropped: a dropped SYN delays a client by a second.
constexpr int kListenBacklog = 4096;

const char *const kNotHttp = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char *const kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char *const kBadLength = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char *const kLengthTooLarge = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

} // namespace

EventServer::EventServer(ServerLimits limits)
    : m_limits(limits), m_io(std::make_unique<asio::io_context>(1)), m_acceptor(std::make_unique<Acceptor>(*m_io)),
      m_open(std::make_shared<std::atomic<std::size_t>>(0)), m_addresses(std::make_shared<AddressBook>(m_limits)),
      m_waiting(std::make_unique<Waiting>(*m_io))
{
}

EventServer::~EventServer()
{
    stop();
    for (std::thread &worker : m_workers)
        worker.join();
}

int EventServer::listenOn(const std::string &host, int port)
{
    asio::error_code error;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(host, error), static_cast<unsigned short>(port));
    if (error)
        return -1;
    asio::ip::tcp::acceptor &acceptor = m_acceptor->acceptor;
    acceptor.open(endpoint.protocol(), error);
    // Address reuse only: no second process may share the port.
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(kListenBacklog, error);
    if (error)
        return -1;
    // The library's content providers stop writing once the server socket reads as closed.
    svr_sock_ = acceptor.native_handle();
    return acceptor.local_endpoint().port();
}

void EventServer::run()
{
    m_workers.reserve(m_limits.workers);
    for (std::size_t i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back([this] { work(); });
    accept();
    m_io->run();
}

void EventServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_jobAvailable.notify_all();
    m_io->stop();
}

std::size_t EventServer::openConnections() const
{
    return *m_open;
}

bool EventServer::underPressure() const
{
    return *m_open > m_limits.maxConnections / 2;
}

void EventServer::accept()
{
    auto connection = std::make_shared<Connection>(*m_io, m_open);
    m_acceptor->acceptor.async_accept(connection->socket, [this, connection](const asio::error_code &error) {
        if (error == asio::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors or the like: accept again a little later instead of spinning.
            auto pause = std::make_shared<asio::steady_timer>(*m_io, std::chrono::milliseconds(100));
            pause->async_wait([this, pause](const asio::error_code &) { accept(); });
            return;
        }
        accept();
        asio::error_code ignored;
        const auto remote = connection->socket.remote_endpoint(ignored);
        connection->remoteIp = remote.address().to_string(ignored);
        // Past its address's share, or past the cap, a connection takes the place of the one that
        // has waited longest for its head (of that address, or of all): whoever sends a whole
        // request at once is served, and trickling connections only push each other out.
        const AddressBook::Verdict verdict = m_addresses->admit(connection->remoteIp, *m_open);
        if (verdict != AddressBook::Verdict::Admitted) {
            if (!evictOldest(verdict == AddressBook::Verdict::OverShare ? &connection->remoteIp : nullptr)) {
                connection->socket.close(ignored);
                return;
            }
            m_addresses->enter(connection->remoteIp);
        }
        connection->addresses = m_addresses;
        connection->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        connection->socket.native_non_blocking(true, ignored);
        const auto local = connection->socket.local_endpoint(ignored);
        connection->protocol = local.protocol();
        connection->remotePort = remote.port();
        connection->localIp = local.address().to_string(ignored);
        connection->localPort = local.port();
        connection->accepted = Clock::now();
        awaitRequest(connection);
    });
}

void EventServer::awaitRequest(const std::shared_ptr<Connection> &connection)
{
    std::string &buffer = connection->buffer;
    // Blank lines between requests are allowed and mean nothing.
    const auto first = buffer.find_first_not_of("\r\n");
    buffer.erase(0, first == std::string::npos ? buffer.size() : first);
    const auto now = Clock::now();
    if (!buffer.empty() && !connection->headStarted) {
        connection->headStarted = true;
        // The first request's head counts from the accept: a client cannot first idle, then trickle.
        connection->headDeadline = (connection->served == 0 ? connection->accepted : now) + m_limits.headerTimeout;
    }
    // A request starts with its method, in letters. Anything else (a TLS hello sent to this plain
    // port, say) is answered at once rather than left to wait out the head's deadline.
    if (!buffer.empty() && !std::isalpha(static_cast<unsigned char>(buffer.front())))
        return refuseHead(connection, kNotHttp);
    if (headEnd(buffer) != std::string::npos && headEnd(buffer) <= m_limits.maxHeadBytes)
        return dispatch(connection);
    if (buffer.size() > m_limits.maxHeadBytes)
        return refuseHead(connection, kHeadTooLarge);
    // Waiting counts from the accept or the previous answer, however many bytes arrive meanwhile:
    // a connection that trickles its head stays the oldest.
    if (!connection->waiting)
        park(connection);
    const auto deadline = connection->headStarted ? connection->headDeadline
                          : connection->served == 0 ? connection->accepted + m_limits.headerTimeout
                                                    : connection->waitingSince + m_limits.idleTimeout;
    closeAt(connection, deadline);
    readMore(connection);
}

void EventServer::park(const std::shared_ptr<Connection> &connection)
{
    unpark(*connection);
    Waiting &waiting = *m_waiting;
    connection->waiting = true;
    connection->waitingSince = Clock::now();
    connection->inAll = waiting.all.insert(waiting.all.end(), connection);
    Waiting::List &mine = waiting.byAddress[connection->remoteIp];
    connection->inAddress = mine.insert(mine.end(), connection);
    const std::size_t bound =
        m_limits.maxWaiting ? m_limits.maxWaiting : m_limits.maxConnections - m_limits.maxConnections / kAddressShare;
    while (waiting.all.size() > bound && evictOldest(nullptr)) {
    }
    if (underPressure() && !waiting.sweeping) {
        waiting.sweeping = true;
        sweepUnderPressure();
    }
}

void EventServer::unpark(Connection &connection)
{
    if (!connection.waiting)
        return;
    connection.waiting = false;
    Waiting &waiting = *m_waiting;
    waiting.all.erase(connection.inAll);
    const auto mine = waiting.byAddress.find(connection.remoteIp);
    if (mine != waiting.byAddress.end()) {
        mine->second.erase(connection.inAddress);
        if (mine->second.empty())
            waiting.byAddress.erase(mine);
    }
}

// Closes the connection that has waited longest (of `address`, or of all); false when none waits.
bool EventServer::evictOldest(const std::string *address)
{
    Waiting &waiting = *m_waiting;
    Waiting::List *list = &waiting.all;
    if (address) {
        const auto mine = waiting.byAddress.find(*address);
        if (mine == waiting.byAddress.end())
            return false;
        list = &mine->second;
    }
    while (!list->empty()) {
        const std::shared_ptr<Connection> oldest = list->front().lock();
        if (!oldest) {
            // Not expected (every path that ends a waiting connection unparks it first); dropped.
            list->pop_front();
            continue;
        }
        unpark(*oldest);
        asio::error_code ignored;
        ++oldest->phase;
        oldest->timer.cancel(ignored);
        oldest->socket.close(ignored);
        return true;
    }
    return false;
}

// While the server is under pressure, no connection waits longer than headUnderPressure for its
// complete head (or, draining, for its client to stop sending); the oldest waiters come first.
void EventServer::sweepUnderPressure()
{
    Waiting &waiting = *m_waiting;
    if (!underPressure()) {
        waiting.sweeping = false;
        return;
    }
    const auto now = Clock::now();
    auto next = now + std::chrono::milliseconds(500);
    while (!waiting.all.empty()) {
        const std::shared_ptr<Connection> oldest = waiting.all.front().lock();
        if (!oldest) {
            waiting.all.pop_front();
            continue;
        }
        if (oldest->waitingSince + m_limits.headUnderPressure > now) {
            next = std::min(next, oldest->waitingSince + m_limits.headUnderPressure);
            break;
        }
        evictOldest(nullptr);
    }
    waiting.sweep.expires_at(std::max(next, now + std::chrono::milliseconds(20)));
    waiting.sweep.async_wait([this](const asio::error_code &error) {
        if (error)
            m_waiting->sweeping = false;
        else
            sweepUnderPressure();
    });
}

void EventServer::closeAt(const std::shared_ptr<Connection> &connection, std::chrono::steady_clock::time_point deadline)
{
    const std::uint64_t phase = ++connection->phase;
    connection->timer.expires_at(deadline);
    connection->timer.async_wait([connection, phase](const asio::error_code &error) {
        if (!error && phase == connection->phase) {
            asio::error_code ignored;
            connection->socket.close(ignored);
        }
    });
}

void EventServer::readMore(const std::shared_ptr<Connection> &connection)
{
    connection->socket.async_read_some(asio::buffer(connection->chunk),
                                       [this, connection](const asio::error_code &error, std::size_t length) {
        if (error) {
            unpark(*connection);
            asio::error_code ignored;
            connection->timer.cancel(ignored);
            connection->socket.close(ignored);
            return;
        }
        connection->buffer.append(connection->chunk.data(), length);
        awaitRequest(connection);
    });
}

void EventServer::dispatch(const std::shared_ptr<Connection> &connection)
{
    unpark(*connection);
    asio::error_code ignored;
    ++connection->phase;
    connection->timer.cancel(ignored);
    connection->headStarted = false;
    // The descriptor leaves the loop's poll set while a worker holds it: registered, every request
    // a worker reads itself (and every answer it sends) would also wake the loop for nothing.
    asio::error_code error;
    connection->heldFd = connection->socket.release(error);
    if (error) {
        connection->heldFd = -1;
        connection->socket.close(ignored);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(connection);
    }
    m_jobAvailable.notify_one();
}

void EventServer::work()
{
    for (;;) {
        std::shared_ptr<Connection> connection;
        {
            std::unique_lock lock(m_mutex);
            ++m_idleWorkers;
            m_jobAvailable.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            --m_idleWorkers;
            if (m_stopping)
                return;
            connection = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        serve(connection);
    }
}

void EventServer::serve(const std::shared_ptr<Connection> &connection)
{
    for (;;) {
        const std::size_t head = headEnd(connection->buffer);
        const Framing framing = framingOf(std::string_view(connection->buffer).substr(0, head));
        // A length that is no length leaves the body's end unknown, and one past what any route
        // reads is refused too, as is a head the library would read otherwise than we do (a bare
        // LF, a second Host): answered before the library parses the request, and the connection
        // ends, so the body never passes for a request of its own.
        const bool tooLarge = framing.valid && framing.known && framing.length > payload_max_length_;
        const bool badLength = !framing.valid || tooLarge;
        WorkerStream stream(connection->heldFd, std::move(connection->buffer),
                            Clock::now() + m_limits.requestTimeout, *connection);
        connection->buffer.clear();
        if (framing.known && !badLength)
            stream.limitTo(head + static_cast<std::size_t>(framing.length));
        const bool last = connection->served + 1 >= m_limits.keepAliveRequests;
        bool closed = false;
        bool answered = false;
        if (badLength) {
            const char *const answer = tooLarge ? kLengthTooLarge : kBadLength;
            stream.write(answer, std::strlen(answer));
        } else {
            try {
                answered = process_request(stream, last, closed, nullptr);
            } catch (const std::exception &error) {
                std::cerr << "request failed: " << error.what() << '\n';
            }
        }
        const bool sent = stream.flush();
        ++connection->served;
        // Only a connection whose request was read to its end can carry the next one.
        const bool whole = framing.known && stream.consumed() >= head + framing.length;
        const bool reusable = answered && sent && !closed && !last && whole && !stream.failed() && !stream.answerCloses();
        connection->buffer = stream.unread();
        if (reusable && awaitNextHere(*connection))
            continue;
        asio::post(*m_io, [this, connection, reusable] {
            asio::error_code error;
            const int fd = std::exchange(connection->heldFd, -1);
            connection->socket.assign(connection->protocol, fd, error);
            if (error) {
                ::close(fd);
                return;
            }
            if (reusable)
                awaitRequest(connection);
            else
                linger(connection);
        });
        return;
    }
}

// Whether the connection's next request arrived, head complete, within nextRequestWait; what
// arrived is in its buffer either way. Anything else the loop judges as it would (a partial
// head, a first byte that is not a method, a head too large, a closed socket), so this only ever
// spares a hand-off. A queued request never waits for the worker: the wait needs a quarter of
// the workers free, and a request already in the buffer (pipelined) queues behind the others.
bool EventServer::awaitNextHere(Connection &connection)
{
    if (m_limits.nextRequestWait.count() <= 0 || !connection.buffer.empty() || underPressure()
        || m_idleWorkers.load(std::memory_order_relaxed) < std::max<std::size_t>(1, m_limits.workers / 4))
        return false;
    const int fd = connection.heldFd;
    pollfd descriptor{fd, POLLIN, 0};
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(m_limits.nextRequestWait);
    const timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
    if (::ppoll(&descriptor, 1, &timeout, nullptr) != 1 || !(descriptor.revents & POLLIN))
        return false;
    const ssize_t n = ::recv(fd, connection.chunk.data(), connection.chunk.size(), 0);
    if (n <= 0)
        return false;
    connection.buffer.append(connection.chunk.data(), static_cast<std::size_t>(n));
    const std::size_t end = headEnd(connection.buffer);
    return std::isalpha(static_cast<unsigned char>(connection.buffer.front())) && end != std::string::npos
           && end <= m_limits.maxHeadBytes;
}

// Closes after the answer without cutting it off: the write side ends with the answer, and what
// the client still sends is read and dropped while it keeps sending (up to the bounds), so that a
// client still sending a refused body reads the answer instead of a reset, which would discard it.
void EventServer::linger(const std::shared_ptr<Connection> &connection)
{
    if (!connection->socket.is_open())
        return unpark(*connection);
    asio::error_code ignored;
    connection->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    // A draining connection waits like one without a head: the oldest leave first when room is needed.
    park(connection);
    const auto now = Clock::now();
    connection->lastDrained = now;
    connection->drainEnd = now + kDrainTime;
    closeAfterPause(connection);
    drain(connection);
}

void EventServer::closeAfterPause(const std::shared_ptr<Connection> &connection)
{
    const std::uint64_t phase = ++connection->phase;
    connection->timer.expires_at(std::min(connection->lastDrained + kDrainPause, connection->drainEnd));
    connection->timer.async_wait([this, connection, phase](const asio::error_code &error) {
        if (error || phase != connection->phase)
            return;
        asio::error_code ignored;
        const auto now = Clock::now();
        // Bytes waiting to be read mean the client is still sending, whichever handler ran first.
        const bool sending = now - connection->lastDrained < kDrainPause || connection->socket.available(ignored) > 0;
        if (sending && now < connection->drainEnd)
            return closeAfterPause(connection);
        connection->socket.close(ignored);
    });
}

void EventServer::drain(const std::shared_ptr<Connection> &connection)
{
    connection->socket.async_read_some(asio::buffer(connection->chunk),
                                       [this, connection](const asio::error_code &error, std::size_t length) {
        connection->drained += length;
        connection->lastDrained = Clock::now();
        if (error || connection->drained > kMaxDrainBytes) {
            unpark(*connection);
            asio::error_code ignored;
            connection->timer.cancel(ignored);
            connection->socket.close(ignored);
            return;
        }
        drain(connection);
    });
}

void EventServer::refuseHead(const std::shared_ptr<Connection> &connection, const char *answer)
{
    asio::error_code ignored;
    ++connection->phase;
    connection->timer.cancel(ignored);
    asio::async_write(connection->socket, asio::buffer(answer, std::strlen(answer)),
                      [this, connection](const asio::error_code &, std::size_t) { linger(connection); });
}

} // namespace morvane::backend
