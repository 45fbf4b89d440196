#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace stellwick {

// The lock a queued call is handed over under (see postTo).
inline std::recursive_mutex& handOffLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Work posted to another thread. Qt hands a queued call over under locks of
// its own, which ThreadSanitizer does not see (Qt is not built with it), so it
// would take everything the call carries for a race. The sender holds
// handOffLock() while it posts, and the call takes it before it touches what
// it carries (and, when the lock is free, before it is dropped unrun with its
// receiver): the same hand-off in a form the checker sees. Uncontended, a
// lock costs next to nothing beside a queued call.
template <typename Work>
class HandedOver final {
public:
    explicit HandedOver(Work work) : m_work(std::move(work)) {}
    HandedOver(HandedOver&&) = default;
    HandedOver(const HandedOver&) = delete;
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    // Qt may drop a call unrun while it holds its own lock on the receiver's
    // queue (at the application's end it does), when a poster may hold
    // handOffLock() waiting for that very lock: waiting here would deadlock.
    // So a dropped call takes the lock only when it is free: at worst the
    // checker misses one hand-off of a call that never ran.
    ~HandedOver() {
        if (handOffLock().try_lock()) handOffLock().unlock();
    }

    void operator()() {
        { const std::lock_guard seen(handOffLock()); }
        m_work();
    }

private:
    Work m_work;
};

// Runs `work` on `receiver`'s thread, queued; dropped unrun when the receiver
// is destroyed first.
template <typename Work>
void postTo(QObject* receiver, Work work) {
    const std::lock_guard posting(handOffLock());
    QMetaObject::invokeMethod(receiver, HandedOver<Work>(std::move(work)), Qt::QueuedConnection);
}

// Hands work from any thread to one QObject's thread. Threads may outlive the
// receiver (the scanner's snapshot threads do): once close() has run, posts are
// dropped, and posts already queued are discarded with the receiver.
class GuiPoster final {
public:
    explicit GuiPoster(QObject* receiver) : m_receiver(receiver) {}

    void post(std::function<void()> work) {
        std::lock_guard lock(m_mutex);
        if (m_receiver == nullptr) return;
        postTo(m_receiver, std::move(work));
    }
    void close() {
        std::lock_guard lock(m_mutex);
        m_receiver = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_receiver;
};

// Runs blocking work on threads of its own and hands each result back to the
// receiver's thread. The owner calls shutdown() in its destructor: it stops
// posting, asks every running work to stop and waits for it, so no work
// outlives what it borrowed from the owner.
class BackgroundWork final {
public:
    explicit BackgroundWork(QObject* receiver) : m_poster(std::make_shared<GuiPoster>(receiver)) {}
    ~BackgroundWork() { shutdown(); }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    [[nodiscard]] const std::shared_ptr<GuiPoster>& poster() const { return m_poster; }

    // `work(stop_token)` runs on a new thread; `done(result)` on the
    // receiver's thread unless the owner shut down first. Gives the stop
    // source that cancels this work.
    template <typename Work, typename Done>
    std::stop_source run(Work work, Done done) {
        prune();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(m_mutex);
        auto& entry = m_threads.emplace_back();
        entry.finished = finished;
        entry.thread = std::jthread([poster = m_poster, work = std::move(work), done = std::move(done),
                                     finished](std::stop_token stop) mutable {
            using Result = std::invoke_result_t<Work&, std::stop_token>;
            if constexpr (std::is_void_v<Result>) {
                work(stop);
                poster->post([done]() mutable { done(); });
            } else {
                auto result = std::make_shared<Result>(work(stop));
                poster->post([done, result]() mutable { done(std::move(*result)); });
            }
            finished->store(true);
        });
        return entry.thread.get_stop_source();
    }

    void shutdown() {
        m_poster->close();
        std::list<Entry> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (auto& entry : threads) entry.thread.request_stop();
        threads.clear();  // joins
    }

private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void prune() {
        std::lock_guard lock(m_mutex);
        m_threads.remove_if([](const Entry& entry) { return entry.finished->load(); });
    }

    std::shared_ptr<GuiPoster> m_poster;
    std::mutex m_mutex;
    std::list<Entry> m_threads;
};

}  // namespace stellwick
