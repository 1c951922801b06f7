// The shared-memory queue across processes: the client creates and writes
// it, the service attaches it through configure() and drains it into files.
#include <fmq/MessageQueue.h>
#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <numeric>
#include <vector>

#include "DumpReader.h"
#include "Files.h"
#include "ServiceLines.h"
#include "TransportFixture.h"

namespace zyltest {
namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;

// The client hands the queue's descriptor to configure() and writes bytes into the ring;
// request_read() then makes the service move a number of them into a file, which the test reads
// back. The debug dump shows the fill level from the service's side.
class QueueTest : public TransportTest {
  protected:
    QueueTest() : TransportTest({}) {}
};

// Counts up from seed and wraps from 255 to 0.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

TEST_F(QueueTest, BytesWrittenByTheClientLandInTheServicesFiles) {
    // In a ring of 4096 the second round covers 3000 to 6000, and the third starts at 6000 - 4096
    // = 1904 and runs to 4904.
    ByteQueue queue(4096);
    ASSERT_TRUE(queue.isValid());
    ASSERT_EQ(mProxy->configure(*queue.getDesc()), true);

    // Three rounds of 3000 bytes: the second and third wrap around the ring.
    for (uint8_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::vector<uint8_t> bytes = pattern(3000, round * 50);
        ASSERT_TRUE(queue.write(bytes.data(), bytes.size()));
        const std::string path = "/shared/1503/q" + std::to_string(round) + ".bin";
        EXPECT_EQ(mProxy->request_read(path, 3000), true);
        EXPECT_EQ(readFile(kRoot + path), std::string(bytes.begin(), bytes.end()));
    }
    // Nothing is left to take.
    EXPECT_EQ(mProxy->request_read("/shared/1503/empty.bin", 1), false);
    // A request that cannot be met must not leave an empty file.
    EXPECT_FALSE(exists(std::string(kRoot) + "/shared/1503/empty.bin"));
}

TEST_F(QueueTest, DebugDumpShowsTheAttachedQueue) {
    ByteQueue queue(1024);
    ASSERT_TRUE(queue.isValid());
    ASSERT_EQ(mProxy->configure(*queue.getDesc()), true);
    const std::vector<uint8_t> bytes = pattern(100, 1);
    ASSERT_TRUE(queue.write(bytes.data(), bytes.size()));

    const std::string dump = zyltest::readDebugDump(mProxy);
    EXPECT_NE(dump.find(zyltest::formatted(texts::kQueueAttached, size_t{1024}, size_t{100},
                                           size_t{924})),
              std::string::npos)
            << dump;
}

}  // namespace
}  // namespace zyltest
