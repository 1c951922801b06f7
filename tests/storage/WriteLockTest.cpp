// The file writes and the queue channel wait for the service lock: a removal
// is held inside the lock (the library's unlinkat is interposed, which is
// why this binary stands alone) while each method is called on another
// thread.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "ThreadProbe.h"
#include "ZylvndhalImpl.h"

namespace {

std::atomic<bool> gHoldRemoval{false};
zyltest::Gate* gRemovalHeld = nullptr;
zyltest::Gate* gReleaseRemoval = nullptr;

}  // namespace

// Holds the removal of an entry named "hold" until the test releases it.
extern "C" int unlinkat(int dirFd, const char* name, int flags) {
    using Fn = int (*)(int, const char*, int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "unlinkat"));
    if (gHoldRemoval.load() && std::strcmp(name, "hold") == 0) {
        gHoldRemoval = false;
        gRemovalHeld->open();
        gReleaseRemoval->wait();
    }
    return real(dirFd, name, flags);
}

namespace {

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;

const std::string kRootPath = zyltest::kRoot;

struct LockedCall {
    const char* name;
    std::function<bool(ZylvndhalImpl&)> call;  // true when the call did its work
    std::function<void()> prepare = [] {};
};

TEST(WriteLockTest, EachMethodWaitsWhileTheLockIsHeld) {
    MessageQueue<uint8_t, kSynchronizedReadWrite> client(16);
    const LockedCall calls[] = {
            {"write_data_to_vendor_dropbox",
             [](ZylvndhalImpl& s) {
                 return s.write_data_to_vendor_dropbox("/data", hidl_vec<uint8_t>{1, 2}, 2);
             }},
            {"update_property",
             [](ZylvndhalImpl& s) { return s.update_property("/prop", 1) == 0; }},
            {"configure", [&](ZylvndhalImpl& s) { return s.configure(*client.getDesc()); }},
            {"request_read", [](ZylvndhalImpl& s) { return s.request_read("/queued", 3); },
             [&] {
                 const uint8_t bytes[] = {7, 8, 9};
                 ASSERT_TRUE(client.write(bytes, 3));
             }},
    };
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    for (const LockedCall& c : calls) {
        SCOPED_TRACE(c.name);
        c.prepare();
        zyltest::Gate held;
        zyltest::Gate release;
        gRemovalHeld = &held;
        gReleaseRemoval = &release;
        zyltest::makeDirs(kRootPath + "/t");
        zyltest::writeFile(kRootPath + "/t/hold", "");
        gHoldRemoval = true;
        std::thread removal([&] { EXPECT_EQ(service->update_vendor_dropbox("/t", false), 0); });
        held.wait();

        std::atomic<pid_t> tid{0};
        std::atomic<bool> finished{false};
        bool worked = false;
        std::thread caller([&] {
            tid = gettid();
            worked = c.call(*service);
            finished = true;
        });
        while (tid.load() == 0) std::this_thread::yield();
        // The only lock of the service object is the service lock.
        EXPECT_TRUE(zyltest::waitUntilBlockedInside(tid, service.get(), sizeof(ZylvndhalImpl), [&] {
            return finished.load();
        })) << "the call did not wait for the service lock";
        release.open();
        removal.join();
        caller.join();
        EXPECT_TRUE(worked);
    }
    EXPECT_EQ(zyltest::readFile(kRootPath + "/data"), "\x01\x02");
    EXPECT_EQ(zyltest::readFile(kRootPath + "/prop"), "1");
    EXPECT_EQ(zyltest::readFile(kRootPath + "/queued"), "\x07\x08\x09");
}

}  // namespace
