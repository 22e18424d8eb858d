#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane::backend {

// Serves at most `workers` connections at once. Beyond that the accept loop waits, so further
// clients wait in the kernel's listen backlog rather than in memory. Workers are threads
// without a database connection: a slow or idle client holds one of them, never the pool's
// connections, and the bound is set well above what slow clients may hold before the read
// time-out drops them.
class BoundedTaskQueue final : public httplib::TaskQueue
{
public:
    explicit BoundedTaskQueue(std::size_t workers);
    ~BoundedTaskQueue() override;
    BoundedTaskQueue(const BoundedTaskQueue &) = delete;
    BoundedTaskQueue &operator=(const BoundedTaskQueue &) = delete;

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_jobAvailable;
    std::condition_variable m_roomAvailable;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::size_t m_workers;
    std::size_t m_busy = 0;
    bool m_shutdown = false;
};

} // namespace morvane::backend
