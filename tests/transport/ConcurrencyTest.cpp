// Calls from several threads and processes at once.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "TransportFixture.h"

namespace zyltest {
namespace {

using ConcurrencyTest = TransportTest;

TEST_F(ConcurrencyTest, OtherCallsCompleteWhileOneIsHeldInTheService) {
    std::future<int32_t> held = std::async(std::launch::async, [this] {
        return mProxy->set_vnd_data("hold", "x").withDefault(-1);
    });
    ASSERT_TRUE(hold().waitForArrival());

    // The same proxy from another thread, and another process.
    EXPECT_EQ(query(mProxy, "while held"), "while held");
    const pid_t other = forkClient([] {
        sp<IZylvndhal> proxy = IZylvndhal::getService(kInstance);
        return proxy != nullptr && proxy->update_property("/p", 9).withDefault(0) == 9 ? 0 : 1;
    });
    EXPECT_EQ(waitClient(other), 0);

    hold().release();
    EXPECT_EQ(held.get(), 4001);
}

// Every result must match its own call: no reply may reach another caller.
int hammer(const sp<IZylvndhal>& proxy, int id, int calls) {
    for (int i = 0; i < calls; ++i) {
        const std::string path = "/c" + std::to_string(id) + "/" + std::to_string(i);
        if (proxy->update_vendor_dropbox(path, i % 2 == 0).withDefault(-1) !=
            int32_t(2 * path.size() + (i % 2 == 0))) {
            return 1;
        }
        std::string answer;
        if (!proxy->get_vnd_data(path, [&](int32_t, const hidl_string& d) { answer = d; }).isOk() ||
            answer != path) {
            return 2;
        }
    }
    return 0;
}

int hammerFromThreads(const sp<IZylvndhal>& proxy, int firstId, int threads, int calls) {
    std::vector<std::future<int>> results;
    for (int t = 0; t < threads; ++t) {
        results.push_back(std::async(std::launch::async, hammer, proxy, firstId + t, calls));
    }
    int failures = 0;
    for (auto& result : results) failures += result.get() != 0;
    return failures;
}

TEST_F(ConcurrencyTest, ManyClientProcessesAndThreadsEachGetTheirOwnResults) {
    constexpr int kProcesses = 4, kThreads = 4, kCalls = 100;
    std::vector<pid_t> clients;
    for (int p = 0; p < kProcesses; ++p) {
        clients.push_back(forkClient([p] {
            sp<IZylvndhal> proxy = IZylvndhal::getService(kInstance);
            if (proxy == nullptr) return 100;
            return hammerFromThreads(proxy, 100 * (p + 1), kThreads, kCalls);
        }));
    }
    EXPECT_EQ(hammerFromThreads(mProxy, 0, kThreads, kCalls), 0);
    for (pid_t client : clients) EXPECT_EQ(waitClient(client), 0);
}

}  // namespace
}  // namespace zyltest
