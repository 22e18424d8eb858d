#include "core/bounded_task_queue.h"

namespace morvane::backend {

BoundedTaskQueue::BoundedTaskQueue(std::size_t workers) : m_workers(workers)
{
    m_threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { work(); });
}

BoundedTaskQueue::~BoundedTaskQueue()
{
    shutdown();
}

void BoundedTaskQueue::enqueue(std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    m_roomAvailable.wait(lock, [this] { return m_shutdown || m_busy + m_jobs.size() < m_workers; });
    m_jobs.push_back(std::move(task));
    m_jobAvailable.notify_one();
}

void BoundedTaskQueue::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return;
        m_shutdown = true;
    }
    m_jobAvailable.notify_all();
    m_roomAvailable.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void BoundedTaskQueue::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_jobAvailable.wait(lock, [this] { return m_shutdown || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        std::function<void()> task = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy;
        lock.unlock();
        task();
        lock.lock();
        --m_busy;
        m_roomAvailable.notify_one();
    }
}

} // namespace morvane::backend
