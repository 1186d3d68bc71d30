// The coordination of virtual time, driven in this process: threads that
// the coordinator counts sleep, lock, wait on conditions and semaphores,
// join and cancel each other, take signals, while the receiver's master of
// the time (VirtualTimeMaster) on a thread of its own lets the time move.
// Each test reads the virtual time at which things happen, to the
// nanosecond. (The clock shim routes the daemon's calls to the same
// functions; the play tests run it in the daemon.)

#include "host/receiver/VirtualTimeMaster.h"
#include "host/speed/VirtualCoordinator.h"
#include "host/speed/VirtualTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1000000;

// The master on its own thread: it lets the time move to each wake-up the
// daemon side asks for, and keeps the instants at which everything waited.
class Master {
public:
    explicit Master(std::function<void(VirtualTimeMaster&)> atIdle = nullptr) : atIdle_(std::move(atIdle))
    {
        VtCalls calls{::ppoll, ::nanosleep, ::pthread_mutex_lock, ::pthread_mutex_trylock, ::pthread_mutex_unlock,
                      ::sem_trywait, ::clock_gettime, 300 * kMs};
        started_ = master_.ready() && vtStart(::dup(master_.daemonFd()), &calls) == 0;
        master_.daemonStarted();
        thread_ = std::thread([this] { run(); });
    }
    ~Master()
    {
        stop();
    }
    void stop()
    {
        if (!thread_.joinable())
            return;
        vtStop();
        done_ = true;
        thread_.join();
    }
    bool started() const { return started_; }
    std::vector<std::int64_t> idleTimes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return idle_;
    }
    std::string failure()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

private:
    void run()
    {
        while (!done_) {
            const auto report = master_.awaitReport(-1, [] {}, std::chrono::milliseconds(200));
            if (report == VirtualTimeMaster::Report::Ended)
                return;
            if (report == VirtualTimeMaster::Report::Failed) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (master_.error().find("without waiting") == std::string::npos) {
                    failure_ = master_.error();
                    return;
                }
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                idle_.push_back(master_.now());
            }
            if (atIdle_)
                atIdle_(master_);
            master_.grant(master_.next());
        }
    }

    VirtualTimeMaster master_;
    std::function<void(VirtualTimeMaster&)> atIdle_;
    bool started_ = false;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<std::int64_t> idle_;
    std::string failure_;
    std::thread thread_;
};

// A thread the coordinator counts, as the clock shim's pthread_create makes it.
class CountedThread {
public:
    explicit CountedThread(std::function<void()> body)
    {
        const int slot = vtThreadReserve();
        thread_ = std::thread([slot, body = std::move(body)] {
            vtThreadBegin(slot);
            // Also when the thread is cancelled.
            struct End {
                ~End() { vtThreadEnd(); }
            } end;
            body();
        });
        vtThreadCreated(slot, thread_.native_handle());
    }
    void join()
    {
        vtJoinWait(thread_.native_handle());
        thread_.join();
    }
    pthread_t handle() { return thread_.native_handle(); }

private:
    std::thread thread_;
};

TEST(VirtualTime, SleepsWakeAtTheirInstantsAndTheTimeJumps)
{
    Master master;
    ASSERT_TRUE(master.started());
    std::vector<std::int64_t> a;
    std::int64_t b = -1;
    CountedThread first([&a] {
        for (int i = 0; i < 3; ++i) {
            vtSleepUntil(vtNow() + 100 * kMs);
            a.push_back(vtNow());
        }
    });
    CountedThread second([&b] {
        vtSleepUntil(250 * kMs);
        b = vtNow();
    });
    first.join();
    second.join();
    EXPECT_EQ(a, (std::vector<std::int64_t>{100 * kMs, 200 * kMs, 300 * kMs}));
    EXPECT_EQ(b, 250 * kMs);
    // Every wake-up was an instant at which everything waited, and nothing
    // in between: 0, 100, 200, 250 (the joins wait with them).
    const std::vector<std::int64_t> idle = master.idleTimes();
    EXPECT_EQ(idle, (std::vector<std::int64_t>{0, 100 * kMs, 200 * kMs, 250 * kMs}));
    master.stop();
    EXPECT_EQ(master.failure(), "");
}

TEST(VirtualTime, WorkTakesNoTimeAndHoldsTheTimeWhileItRuns)
{
    Master master;
    ASSERT_TRUE(master.started());
    std::int64_t woke = -1;
    std::int64_t afterWork = -1;
    CountedThread sleeper([&woke] {
        vtSleepUntil(1000 * kMs);
        woke = vtNow();
    });
    CountedThread worker([&afterWork] {
        // Real time passes here; virtual time must not.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        volatile unsigned sum = 0;
        while (std::chrono::steady_clock::now() < end)
            sum = sum + 1;
        afterWork = vtNow();
    });
    worker.join();
    sleeper.join();
    EXPECT_EQ(afterWork, 0);
    EXPECT_EQ(woke, 1000 * kMs);
}

TEST(VirtualTime, AThreadWaitingForAMutexLetsItsSleepingHolderWake)
{
    Master master;
    ASSERT_TRUE(master.started());
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<bool> held{false};
    std::int64_t got = -1;
    CountedThread holder([&] {
        vtMutexLock(&mutex);
        held = true;
        vtSleepUntil(500 * kMs);
        ::pthread_mutex_unlock(&mutex);
        vtMutexUnlocked(&mutex);
    });
    while (!held)
        std::this_thread::yield();
    CountedThread taker([&] {
        vtMutexLock(&mutex);
        got = vtNow();
        ::pthread_mutex_unlock(&mutex);
        vtMutexUnlocked(&mutex);
    });
    holder.join();
    taker.join();
    EXPECT_EQ(got, 500 * kMs);
}

TEST(VirtualTime, ConditionWaitsEndBySignalOrAtTheirDeadline)
{
    Master master;
    ASSERT_TRUE(master.started());
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    bool ready = false;
    int signalled = -1;
    std::int64_t signalledAt = -1;
    int timed = -1;
    std::int64_t timedAt = -1;
    CountedThread waiter([&] {
        vtMutexLock(&mutex);
        int r = 0;
        while (!ready && r == 0)
            r = vtCondWait(&cond, &mutex, 2000 * kMs);
        signalled = r;
        signalledAt = vtNow();
        // Nobody signals this one.
        timed = vtCondWait(&cond, &mutex, vtNow() + 700 * kMs);
        timedAt = vtNow();
        ::pthread_mutex_unlock(&mutex);
        vtMutexUnlocked(&mutex);
    });
    CountedThread signaller([&] {
        vtSleepUntil(300 * kMs);
        vtMutexLock(&mutex);
        ready = true;
        vtCondSignal(&cond, 0);
        ::pthread_mutex_unlock(&mutex);
        vtMutexUnlocked(&mutex);
    });
    waiter.join();
    signaller.join();
    EXPECT_EQ(signalled, 0);
    EXPECT_EQ(signalledAt, 300 * kMs);
    EXPECT_EQ(timed, ETIMEDOUT);
    EXPECT_EQ(timedAt, 1000 * kMs);
}

TEST(VirtualTime, SemaphoreWaitsEndByPostOrAtTheirDeadline)
{
    Master master;
    ASSERT_TRUE(master.started());
    sem_t sem;
    ::sem_init(&sem, 0, 0);
    int posted = -1;
    std::int64_t postedAt = -1;
    int timed = -1;
    std::int64_t timedAt = -1;
    CountedThread waiter([&] {
        posted = vtSemWait(&sem, 5000 * kMs);
        postedAt = vtNow();
        timed = vtSemWait(&sem, vtNow() + 100 * kMs);
        timedAt = vtNow();
    });
    CountedThread poster([&] {
        vtSleepUntil(200 * kMs);
        ::sem_post(&sem);
        vtSemPosted(&sem);
    });
    waiter.join();
    poster.join();
    ::sem_destroy(&sem);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(postedAt, 200 * kMs);
    EXPECT_EQ(timed, ETIMEDOUT);
    EXPECT_EQ(timedAt, 300 * kMs);
}

TEST(VirtualTime, ACancelledSleeperEndsAtOnceAndItsJoinTakesNoTime)
{
    Master master;
    ASSERT_TRUE(master.started());
    std::atomic<bool> asleep{false};
    std::atomic<bool> ended{false};
    CountedThread sleeper([&] {
        asleep = true;
        pthread_cleanup_push([](void* flag) { *static_cast<std::atomic<bool>*>(flag) = true; }, &ended);
        vtSleepUntil(10000 * kMs);
        pthread_cleanup_pop(0);
    });
    while (!asleep)
        std::this_thread::yield();
    vtSleepUntil(500 * kMs);
    ::pthread_cancel(sleeper.handle());
    vtCancelled(sleeper.handle());
    sleeper.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(vtNow(), 500 * kMs);
}

std::atomic<int> signalsHandled{0};

void countedHandler(int)
{
    vtSignalTaken(1);
    ++signalsHandled;
}

TEST(VirtualTime, ASignalOfTheMasterCutsASleepShortAtItsInstant)
{
    signalsHandled = 0;
    struct sigaction action{};
    action.sa_handler = countedHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction old{};
    ::sigaction(SIGUSR2, &action, &old);
    std::atomic<pthread_t> target{};
    std::atomic<bool> sent{false};
    // At the first instant past 400 ms at which everything waits, the
    // master signals the sleeper and lets the time move on at once.
    Master master([&](VirtualTimeMaster& m) {
        if (!sent && m.now() >= 400 * kMs) {
            sent = true;
            ::pthread_kill(target.load(), SIGUSR2);
            m.signalSent();
        }
    });
    ASSERT_TRUE(master.started());
    int result = -1;
    std::int64_t at = -1;
    CountedThread ticker([] {
        for (int i = 0; i < 6; ++i)
            vtSleepUntil(vtNow() + 100 * kMs);
    });
    CountedThread sleeper([&] {
        result = vtSleepUntil(3000 * kMs);
        at = vtNow();
    });
    target = sleeper.handle();
    sleeper.join();
    ticker.join();
    ::sigaction(SIGUSR2, &old, nullptr);
    EXPECT_EQ(result, EINTR);
    EXPECT_EQ(at, 400 * kMs);
    EXPECT_EQ(signalsHandled.load(), 1);
}

TEST(VirtualTime, AThreadTheCoordinatorDoesNotCountStopsTheRun)
{
    Master master;
    ASSERT_TRUE(master.started());
    // Not counted: it runs while every counted thread waits.
    std::atomic<bool> stop{false};
    std::thread stray([&stop] {
        volatile unsigned sum = 0;
        while (!stop)
            sum = sum + 1;
    });
    CountedThread sleeper([] { vtSleepUntil(100 * kMs); });
    // The run stops instead of moving the time: the sleeper never wakes,
    // and is let go by a cancellation once the master has the error.
    std::string failure;
    std::thread watcher([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (master.failure().empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        failure = master.failure();
        stop = true;
        ::pthread_cancel(sleeper.handle());
        vtCancelled(sleeper.handle());
    });
    sleeper.join();
    watcher.join();
    stray.join();
    EXPECT_NE(failure.find("kept running while the clock shim counted every thread as waiting"), std::string::npos)
        << failure;
    EXPECT_EQ(vtNow(), 0);
}

}  // namespace
