// The service process killed at random moments while clients store large
// files through the transport, as byte vectors and through the queue: every
// file afterwards holds its old content or its new one, never a part, and a
// write that was answered true holds the new.
#include <fmq/MessageQueue.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "ServiceProcess.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using zyltest::ServiceProcess;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;

constexpr int kRounds = 24;
constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kRing = 16 * kMiB;
// Longest wait before the kill: about what the four writes of a round take.
constexpr int kMaxDelayMicroseconds = 60000;

enum class Way { kVector, kQueue };

struct Target {
    std::string path;  // as a client names it
    Way way;
};

const Target kTargets[] = {
        {"/shared/1503/vector-a.bin", Way::kVector},
        {"/shared/1503/queue-a.bin", Way::kQueue},
        {"/shared/1503/vector-b.bin", Way::kVector},
        {"/shared/1503/queue-b.bin", Way::kQueue},
};
constexpr size_t kTargetCount = sizeof(kTargets) / sizeof(kTargets[0]);

// The content a round writes to a target: sizes differ from round to round,
// so that a cut file cannot pass for a whole one.
std::string contentOf(int round, size_t target) {
    const size_t size = (2 + (round * 5 + target * 3) % 11) * kMiB + round * 7 + target;
    std::string bytes(size, '\0');
    uint32_t state = static_cast<uint32_t>(round * 977 + target * 31 + 1);
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string filePath(const Target& target) {
    return std::string(zyltest::kRoot) + target.path;
}

// The client's writes of one round, in order; answers[i] is set once the
// service answered write i, and cut[i] when the kill cut that call short.
void writeRound(const sp<IZylvndhal>& service, ByteQueue& queue, int round,
                std::vector<std::optional<bool>>* answers, std::vector<bool>* cut) {
    for (size_t i = 0; i < kTargetCount; ++i) {
        const std::string content = contentOf(round, i);
        std::optional<bool> stored;
        if (kTargets[i].way == Way::kVector) {
            hidl_vec<uint8_t> data;
            data.setToExternal(reinterpret_cast<uint8_t*>(const_cast<char*>(content.data())),
                               content.size());
            auto answer = service->write_data_to_vendor_dropbox(
                    kTargets[i].path, data, static_cast<uint32_t>(content.size()));
            if (answer.isOk()) stored = static_cast<bool>(answer);
        } else {
            if (!queue.write(reinterpret_cast<const uint8_t*>(content.data()), content.size())) {
                return;
            }
            auto answer =
                    service->request_read(kTargets[i].path, static_cast<int32_t>(content.size()));
            if (answer.isOk()) stored = static_cast<bool>(answer);
        }
        (*answers)[i] = stored;
        (*cut)[i] = !stored.has_value();
        if (!stored.value_or(false)) return;  // the service is gone
    }
}

TEST(KilledServiceTest, EveryFileHoldsItsOldOrItsNewContent) {
    setenv("HIDL_SOCKET_DIR", "/tmp/hidl", 1);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, kMaxDelayMicroseconds);
    // What each file held before the round: the round that wrote it last.
    std::vector<int> lastRound(kTargetCount, -1);
    int killedDuring = 0;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ServiceProcess process({"--log-level", "error"});
        ASSERT_TRUE(process.waitUntilServing("default")) << process.err();
        sp<IZylvndhal> service = IZylvndhal::getService("default");
        ASSERT_NE(service, nullptr);
        ByteQueue queue(kRing);
        ASSERT_TRUE(queue.isValid());
        ASSERT_TRUE(service->configure(*queue.getDesc()).withDefault(false));

        std::vector<std::optional<bool>> answers(kTargetCount);
        std::vector<bool> cut(kTargetCount);
        std::thread client([&] { writeRound(service, queue, round, &answers, &cut); });
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        process.signal(SIGKILL);
        const int status = process.wait();
        client.join();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        for (size_t i = 0; i < kTargetCount; ++i) {
            SCOPED_TRACE(kTargets[i].path);
            const std::optional<std::string> held = zyltest::readFile(filePath(kTargets[i]));
            const bool isNew = held == contentOf(round, i);
            const bool isOld =
                    lastRound[i] < 0 ? !held.has_value() : held == contentOf(lastRound[i], i);
            EXPECT_TRUE(isNew || isOld) << "holds " << (held ? held->size() : 0) << " bytes";
            if (answers[i].value_or(false)) {
                EXPECT_TRUE(isNew) << "answered true";
            }
            if (isNew) lastRound[i] = round;
            if (cut[i]) ++killedDuring;
        }
    }
    // How many calls the kill met while they ran, for whoever reads the log.
    RecordProperty("calls_cut_by_the_kill", killedDuring);
}

}  // namespace
