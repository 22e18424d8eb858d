#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace asio {
class io_context;
}

namespace morvane::backend {

struct ServerLimits
{
    std::size_t workers = 48;           // requests handled at once
    std::size_t maxConnections = 4096;  // open connections
    // No address holds more than maxConnections / kAddressShare; the last maxConnections /
    // kAddressShare places are kept for addresses holding fewer than kFewConnections. A connection
    // past its address's share takes the place of that address's oldest waiting connection.
    std::size_t connectionsPerAddress = 0; // 0: maxConnections / kAddressShare
    // Waiting connections (no complete head yet: a new one, an idle one between requests, one
    // draining after a closing answer) hold at most this many places; past it, and past
    // maxConnections, the one that has waited longest is closed. Every client shares 127.0.0.1 on a
    // loopback server and any 127.x.y.z address is free, so the share by address alone cannot
    // keep room for a client that sends whole requests: a complete head always has a place.
    std::size_t maxWaiting = 0; // 0: maxConnections - maxConnections / kAddressShare
    // Past half of maxConnections, no connection waits longer than this for its complete head
    // (from the accept, or from its previous answer), so trickling connections leave room soon.
    std::chrono::seconds headUnderPressure{2};
    std::chrono::seconds headerTimeout{10};   // a request's line and headers, from its first byte (or the accept)
    std::chrono::seconds idleTimeout{5};      // an idle keep-alive connection waits this long for its next request
    std::chrono::seconds requestTimeout{120}; // the body and the answer, once the head is in
    std::size_t maxHeadBytes = 96 * 1024;
    std::size_t keepAliveRequests = 1000;
    // After an answer, the worker waits this long for the connection's next request itself, while
    // at least a quarter of the workers stay free and the connections are not under pressure: a
    // client that asks again at once (a page reading its pages) then skips the hand-off to the
    // event loop and back to a worker. Zero: every connection goes back to the loop at once.
    std::chrono::microseconds nextRequestWait{1000};
};

// Routes stay cpp-httplib's (Get/Post/… with its Request and Response, through this class's
// base), while the connections are its own: an event loop holds every connection that waits for
// a request head, however slowly it arrives, and hands a connection to a worker only once its
// head is complete. A worker then runs the library's parser and router on that connection, with
// the body and the answer bounded by the request's deadline, and gives the connection back to the
// loop between requests. Slow or idle clients therefore cost a socket, never a thread.
class EventServer final : public httplib::Server
{
public:
    explicit EventServer(ServerLimits limits);
    ~EventServer() override;
    EventServer(const EventServer &) = delete;
    EventServer &operator=(const EventServer &) = delete;

    // Listens on host:port (0: any free port); the port, or -1.
    int listenOn(const std::string &host, int port);
    // Serves until stop(); blocks the calling thread, which runs the event loop.
    void run();
    void stop();

    // Connections open right now.
    std::size_t openConnections() const;

    struct Connection;

private:
    void accept();
    void awaitRequest(const std::shared_ptr<Connection> &connection);
    void closeAt(const std::shared_ptr<Connection> &connection, std::chrono::steady_clock::time_point deadline);
    void readMore(const std::shared_ptr<Connection> &connection);
    void dispatch(const std::shared_ptr<Connection> &connection);
    void serve(const std::shared_ptr<Connection> &connection);
    void linger(const std::shared_ptr<Connection> &connection);
    void drain(const std::shared_ptr<Connection> &connection);
    void closeAfterPause(const std::shared_ptr<Connection> &connection);
    void refuseHead(const std::shared_ptr<Connection> &connection, const char *answer);
    // Connections waiting on the loop, oldest first (see ServerLimits::maxWaiting); the loop's alone.
    void park(const std::shared_ptr<Connection> &connection);
    void unpark(Connection &connection);
    bool evictOldest(const std::string *address);
    void sweepUnderPressure();
    void work();
    bool underPressure() const;
    bool awaitNextHere(Connection &connection);

    ServerLimits m_limits;
    std::unique_ptr<asio::io_context> m_io;
    struct Acceptor;
    std::unique_ptr<Acceptor> m_acceptor;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_jobAvailable;
    std::deque<std::shared_ptr<Connection>> m_jobs;
    bool m_stopping = false;
    std::atomic<std::size_t> m_idleWorkers{0};
    std::shared_ptr<std::atomic<std::size_t>> m_open;
    class AddressBook;
    std::shared_ptr<AddressBook> m_addresses;
    struct Waiting;
    std::unique_ptr<Waiting> m_waiting;
};

// Shares of the connection cap: see ServerLimits.
inline constexpr std::size_t kAddressShare = 8;
inline constexpr std::size_t kFewConnections = 16;

} // namespace morvane::backend
