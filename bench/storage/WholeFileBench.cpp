// Whole-file writes of the service against the same work done directly, in
// one run with the rounds interleaved and the ratio taken round by round
// (the machine's speed drifts within minutes):
//
// - update_property through the transport against a bare request and reply
//   over a socket pair whose peer process makes the same file-system calls
//   as the service (resolve, check, unnamed file, write, sync, link, rename,
//   directory sync) before it replies;
// - a 16 MiB push through the queue against one write(2) of the same buffer
//   to a new file on the same file system, synced as the service syncs;
// - a 16 MiB byte vector built in lent memory against the same write(2), with
//   an ordinary vector (copied into the transport's memfd) beside it.
// In each, a third side does the baseline's work without the two syncs,
// which shows what the syncs cost; run with tools/bench --keep DIR to see it
// on a disk. The lines go to the table of comparisons after the run.
#include <android-base/unique_fd.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmq/MessageQueue.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../BenchService.h"
#include "../DirectWriter.h"
#include "../LentCopy.h"
#include "../Ratios.h"
#include "../SocketTransfer.h"

namespace zylvndhal::bench {
namespace {

using android::base::unique_fd;
using android::hardware::hidl_vec;
using android::hardware::kSynchronizedReadWrite;
using android::hardware::MessageQueue;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;

constexpr char kRoot[] = "/data/vendor/pomu";
// As the service frames update_property("/bench/prop", 7) and its reply.
constexpr size_t kRequestBytes = 40;
constexpr size_t kReplyBytes = 32;
constexpr size_t kPushBytes = 16 << 20;
constexpr size_t kVectorBytes = 16 << 20;

const Target kPropertyTarget = {"<= 1.30", 1.30, true};
const Target kPushTarget = {">= 0.80", 0.80, false};
const Target kVectorTarget = {"<= 1.05", 1.05, true};

// What the syncs cost per operation: the synced baseline's median time over
// the unsynced one's (sides 1 and 2).
void recordSyncCost(const std::string& label, const RoundTimes& times) {
    Comparison line;
    line.label = label;
    line.measure = Measure::kFigure;
    const double cost = median(times[1].seconds) - median(times[2].seconds);
    // On tmpfs the syncs cost nothing, and the difference is noise either way.
    line.detail = (cost > 0 ? formatSeconds(cost) : std::string("not measurable")) + " (synced " +
                  formatSeconds(median(times[1].seconds)) + ", unsynced " +
                  formatSeconds(median(times[2].seconds)) + "; CPU " +
                  formatCpuSeconds(median(times[1].cpuSeconds)) + " and " +
                  formatCpuSeconds(median(times[2].cpuSeconds)) + ")";
    record(line);
}

// --- update_property against a socket pair plus the file work -----------

// Answers each request after writing the property file, until the socket
// closes; a request whose first byte is 0 is written without the syncs.
[[noreturn]] void propertyPeer(int fd) {
    DirectWriter writer(kRoot, std::string(kBenchDir).substr(1));
    char request[kRequestBytes];
    char reply[kReplyBytes] = {};
    const char digit = '7';
    while (receiveAll(fd, request, sizeof(request))) {
        if (!writer.write("direct-prop", &digit, 1, request[0] != 0)) _exit(1);
        if (!sendAll(fd, reply, sizeof(reply))) break;
    }
    _exit(0);
}

class PropertyPeer {
  public:
    PropertyPeer() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        unique_fd theirs(fds[1]);
        mSocket.reset(fds[0]);
        mPid = fork();
        if (mPid == 0) {
            mSocket.reset();
            propertyPeer(theirs.get());
        }
    }
    ~PropertyPeer() {
        mSocket.reset();
        if (mPid > 0) waitpid(mPid, nullptr, 0);
    }
    PropertyPeer(const PropertyPeer&) = delete;
    PropertyPeer& operator=(const PropertyPeer&) = delete;

    pid_t pid() const { return mPid; }

    bool call(bool synced) {
        char request[kRequestBytes] = {static_cast<char>(synced ? 1 : 0)};
        char reply[kReplyBytes];
        return sendAll(mSocket.get(), request, sizeof(request)) &&
               receiveAll(mSocket.get(), reply, sizeof(reply));
    }

  private:
    unique_fd mSocket;
    pid_t mPid = -1;
};

void BM_UpdatePropertyVsDirect(benchmark::State& state) {
    if (!haveService(state)) return;
    PropertyPeer peer;
    const std::string path = std::string(kBenchDir) + "/prop";
    Side hal = repeated([&path](std::string* error) {
        if (benchService()->update_property(path, 7).withDefault(-1) == 0) return true;
        *error = "update_property failed";
        return false;
    });
    auto direct = [&peer](bool synced) {
        return repeated([&peer, synced](std::string* error) {
                   if (peer.call(synced)) return true;
                   *error = "the peer failed";
                   return false;
               })
                .servedBy(peer.pid());
    };
    RoundTimes times;
    if (compareSides(state, "update_property() / socket pair + the same file calls", Measure::kTime,
                     {hal.servedBy(servicePid()), direct(true), direct(false)}, RoundSettings(),
                     kPropertyTarget, 0, &times)) {
        recordSyncCost("the syncs of one property write", times);
    }
}
BENCHMARK(BM_UpdatePropertyVsDirect)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- A 16 MiB push against write(2) -------------------------------------

// One write(2) of the buffer to a new file, synced as the service syncs.
bool writeNewFile(const std::string& bytes, bool synced) {
    unique_fd dir(open(kBenchPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return false;
    unlinkat(dir.get(), "direct.bin", 0);
    unique_fd file(openat(dir.get(), "direct.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0 ||
        ::write(file.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        return false;
    }
    if (!synced) return true;
    return fdatasync(file.get()) == 0 && fsync(dir.get()) == 0;
}

void BM_Push16MiBVsWrite(benchmark::State& state) {
    if (!haveService(state)) return;
    const std::string bytes = patternedBytes(kPushBytes);
    ByteQueue queue(kPushBytes);
    if (!queue.isValid() || !benchService()->configure(*queue.getDesc()).withDefault(false)) {
        state.SkipWithError("configure failed");
        return;
    }
    const std::string path = std::string(kBenchDir) + "/pushed.bin";
    Side push = repeated([&](std::string* error) {
        if (queue.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) &&
            benchService()
                    ->request_read(path, static_cast<int32_t>(kPushBytes))
                    .withDefault(false)) {
            return true;
        }
        *error = "push failed";
        return false;
    });
    auto direct = [&bytes](bool synced) {
        return repeated([&bytes, synced](std::string* error) {
            if (writeNewFile(bytes, synced)) return true;
            *error = std::string("write(2) failed: ") + std::strerror(errno);
            return false;
        });
    };
    // Two pushes a side each round, as a client storing files one after another would.
    RoundSettings settings;
    settings.secondsPerSide = 0.025;
    RoundTimes times;
    if (compareSides(state, "push 16 MiB through the queue / synced write(2) to a new file",
                     Measure::kThroughput,
                     {push.servedBy(servicePid()), direct(true), direct(false)}, settings,
                     kPushTarget, static_cast<double>(kPushBytes), &times)) {
        recordSyncCost("the syncs of one 16 MiB file", times);
    }
}
BENCHMARK(BM_Push16MiBVsWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- A 16 MiB byte vector against write(2) ------------------------------

Side vectorSide(const hidl_vec<uint8_t>& data) {
    const std::string path = std::string(kBenchDir) + "/vector16.bin";
    return repeated([&data, path](std::string* error) {
               if (benchService()
                           ->write_data_to_vendor_dropbox(path, data,
                                                          static_cast<uint32_t>(data.size()))
                           .withDefault(false)) {
                   return true;
               }
               *error = "write_data_to_vendor_dropbox failed";
               return false;
           })
            .servedBy(servicePid());
}

// Sides: the lent vector, the synced write(2), the unsynced one, an ordinary
// vector of the same bytes (the copy the lent one saves).
void BM_Vector16MiBVsWrite(benchmark::State& state) {
    if (!haveService(state)) return;
    const std::string bytes = patternedBytes(kVectorBytes);
    std::string why;
    const std::optional<android::hardware::LentBytes> lent = lentCopy(bytes, &why);
    if (!lent) {
        state.SkipWithError(why.c_str());
        return;
    }
    const hidl_vec<uint8_t> copied(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    auto direct = [&bytes](bool synced) {
        return repeated([&bytes, synced](std::string* error) {
            if (writeNewFile(bytes, synced)) return true;
            *error = std::string("write(2) failed: ") + std::strerror(errno);
            return false;
        });
    };
    // The service frees a replaced file's pages after the reply: the last
    // call of a batch spills that CPU time into the next side's. Batches of
    // ten calls keep it small, and in this order the two vector sides spill
    // alike (each into a baseline side or into itself).
    RoundSettings settings;
    settings.secondsPerSide = 0.1;
    RoundTimes times;
    if (!compareSides(state, "byte vector 16 MiB, lent / synced write(2) to a new file",
                      Measure::kTime,
                      {vectorSide(lent->vector()), direct(true), direct(false), vectorSide(copied)},
                      settings, kVectorTarget, 0, &times)) {
        return;
    }
    recordSyncCost("the syncs of one 16 MiB file (beside the vector)", times);
    record(compareRounds("byte vector 16 MiB, copied / synced write(2) to a new file",
                         Measure::kTime, {times[3], times[1]}));
    record(compareRounds("byte vector 16 MiB, lent / copied", Measure::kTime,
                         {times[0], times[3]}));
}
BENCHMARK(BM_Vector16MiBVsWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zylvndhal::bench
