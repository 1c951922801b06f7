// The service process and two client processes, through the transport: the
// queue that one client attached is that client's alone, and goes with it.
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <fmq/MessageQueue.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DumpReader.h"
#include "Files.h"
#include "Patience.h"
#include "QueueMappings.h"
#include "ServedService.h"
#include "ServiceLines.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::android::hardware::Return;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using zyltest::ChildProcess;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;
using Clock = std::chrono::steady_clock;

const std::string kRootPath = zyltest::kRoot;
const std::string kOwnersBytes = "the owner's bytes";
constexpr size_t kRing = 4096;
// Only a hang guard: the service drops the queue within milliseconds.

char answer(bool ok) {
    return ok ? '1' : '0';
}

// Serves orders until the channel closes: 'c' configure a queue and write
// the owner's bytes into it, 'r' request_read them to path.
void serveOrders(int channel, const std::string& path) {
    sp<IZylvndhal> service = IZylvndhal::getService("default");
    std::unique_ptr<ByteQueue> queue;
    for (char order; read(channel, &order, 1) == 1;) {
        bool ok = false;
        if (service != nullptr && order == 'c') {
            queue = std::make_unique<ByteQueue>(kRing);
            Return<bool> configured = service->configure(*queue->getDesc());
            ok = configured.isOk() && configured &&
                 queue->write(reinterpret_cast<const uint8_t*>(kOwnersBytes.data()),
                              kOwnersBytes.size());
        } else if (service != nullptr && order == 'r') {
            Return<bool> read =
                    service->request_read(path, static_cast<int32_t>(kOwnersBytes.size()));
            ok = read.isOk() && read;
        }
        const char reply = answer(ok);
        if (write(channel, &reply, 1) != 1) break;
    }
}

class QueueOwnerProcessTest : public zyltest::ServedServiceTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startService());
        // The clients are forked before this process uses the transport.
        mOwner = std::make_unique<ChildProcess>(
                [](int channel) { serveOrders(channel, "/shared/1503/owner"); });
        mStranger = std::make_unique<ChildProcess>(
                [](int channel) { serveOrders(channel, "/shared/1503/stranger"); });
        connectToService();
    }

    std::string debugDump() { return zyltest::readDebugDump(mProxy); }

    std::string ownerLine(pid_t pid, size_t queued) {
        return zyltest::formatted(texts::kQueueAttached, kRing, queued, kRing - queued) +
               zyltest::formatted(texts::kQueueOwner, pid) + "\n";
    }

    // Clients that do what they are told, one byte at a time, and answer with one byte.
    std::unique_ptr<ChildProcess> mOwner;
    std::unique_ptr<ChildProcess> mStranger;
};

TEST_F(QueueOwnerProcessTest, AnotherProcessCannotTakeTheOwnersBytes) {
    ASSERT_EQ(mOwner->ask('c'), '1');
    EXPECT_EQ(mStranger->ask('r'), '0') << "the stranger read the owner's queue";
    EXPECT_FALSE(zyltest::exists(kRootPath + "/shared/1503/stranger"));
    EXPECT_TRUE(mService->waitForErr(texts::kQueueNotInitialized)) << mService->err();
    EXPECT_NE(debugDump().find(ownerLine(mOwner->pid(), kOwnersBytes.size())), std::string::npos)
            << debugDump();

    EXPECT_EQ(mOwner->ask('r'), '1');
    EXPECT_EQ(zyltest::readFile(kRootPath + "/shared/1503/owner"), kOwnersBytes);

    // A configure by the other process replaces the queue, which is then its.
    ASSERT_EQ(mStranger->ask('c'), '1');
    EXPECT_EQ(mOwner->ask('r'), '0');
    EXPECT_EQ(mStranger->ask('r'), '1');
    EXPECT_EQ(zyltest::readFile(kRootPath + "/shared/1503/stranger"), kOwnersBytes);
}

TEST_F(QueueOwnerProcessTest, TheOwnersEndDropsItsQueue) {
    ASSERT_EQ(mOwner->ask('c'), '1');
    const pid_t servicePid = mService->pid();
    ASSERT_GT(zyltest::queueMappings(servicePid), 0);

    mOwner->end();
    EXPECT_TRUE(zyltest::eventually([&] { return zyltest::queueMappings(servicePid) == 0; }))
            << "the service still maps the queue";
    EXPECT_NE(debugDump().find(texts::kQueueNone), std::string::npos) << debugDump();
    EXPECT_EQ(mStranger->ask('r'), '0');
}

}  // namespace
