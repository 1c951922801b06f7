// Termination signals turned into a call on the watcher's thread.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "SignalWatcher.h"

namespace {

using ::vendor::tevo::hardware::zylvndhal::host::SignalWatcher;

TEST(SignalWatcherTest, CallsBackOnceWithTheSignalOnItsOwnThread) {
    SignalWatcher watcher({SIGTERM, SIGINT});
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    std::promise<std::pair<int, std::thread::id>> called;
    ASSERT_TRUE(watcher.start([&](int signo) {
        called.set_value({signo, std::this_thread::get_id()});
    }));
    // The whole process gets it, as from kill(1); only the watcher takes it.
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    const auto [signo, thread] = called.get_future().get();
    EXPECT_EQ(signo, SIGINT);
    EXPECT_NE(thread, std::this_thread::get_id());
    watcher.stop();
}

TEST(SignalWatcherTest, TakesASignalThatCameBeforeStart) {
    SignalWatcher watcher({SIGTERM});
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);  // pending: blocked since construction
    std::promise<int> called;
    ASSERT_TRUE(watcher.start([&](int signo) { called.set_value(signo); }));
    EXPECT_EQ(called.get_future().get(), SIGTERM);
}

TEST(SignalWatcherTest, StopsWithoutASignalAndRestoresTheMask) {
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    ASSERT_EQ(sigismember(&before, SIGTERM), 0);
    {
        SignalWatcher watcher({SIGTERM});
        ASSERT_TRUE(watcher.ok()) << watcher.error();
        std::atomic<bool> called{false};
        ASSERT_TRUE(watcher.start([&](int) { called = true; }));
        watcher.stop();
        EXPECT_FALSE(called.load());
    }
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    EXPECT_EQ(sigismember(&after, SIGTERM), 0);
}

TEST(SignalWatcherTest, ASecondSignalDuringTheStopDoesNotEndTheProcess) {
    // A person who presses Ctrl-C twice while the service stops still gets
    // its clean exit, not death by the second signal once the mask is restored.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            SignalWatcher watcher({SIGTERM});
            if (!watcher.ok()) _exit(10);
            std::promise<int> called;
            if (!watcher.start([&](int signo) { called.set_value(signo); })) _exit(11);
            kill(getpid(), SIGTERM);
            if (called.get_future().get() != SIGTERM) _exit(12);
            kill(getpid(), SIGTERM);  // pending: the watcher has taken its one signal
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
