/*
 * Sends a random mix of calls to the service and checks the answers against a small model of what
 * earlier calls left: directories made, the last property digit, the campaign and module states.
 * run must get the proxy and make the client's folder first, since the calls that oneCall draws
 * use both. A call is counted, then its transport status is tested, then its answer, then its
 * effect on disk where it has a visible one; wrong charges a failure to the kind counted last.
 * push also reads counters shared between the processes, to tell a read displaced by another
 * client's queue from a wrong answer.
 */
#include "StressClient.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace zylstress {
namespace {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

constexpr size_t kFiles = 16;
constexpr size_t kQueueBytes = 1u << 20;
// A quarter of the queue, so the largest push fits even when three unread ones of that size are
// still in it.
constexpr size_t kMaxPushBytes = 256u << 10;
constexpr size_t kSmallWriteBytes = 64u << 10;
constexpr size_t kLargeWriteBytes = 1u << 20;

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat does not follow links, so a symbolic link to a directory does not pass for one.
bool isDirectory(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0;
}

template <typename T>
std::string failedCall(const char* call, const Return<T>& answer) {
    return std::string(call) + ": the transport failed: " + answer.description();
}

}  // namespace

// reference, shared and tally are held, not copied, and must outlive the client. The random seed
// depends on index alone, so client 3 starts the same random stream in each run, and a different
// one from client 4.
StressClient::StressClient(int index, const Reference& reference, SharedState* shared,
                           ClientTally* tally)
    : mIndex(index),
      mReference(reference),
      mShared(shared),
      mTally(tally),
      mDir(std::string(kStressDir) + "/p" + std::to_string(index)),
      mRandom(0x5eed0000u + static_cast<unsigned>(index)) {}

// An early return leaves finished unset, so the driver counts the client as unfinished as well as
// wrong.
void StressClient::run(uint64_t calls) {
    mService = IZylvndhal::getService("default");
    if (mService == nullptr) {
        wrong("getService(\"default\") answered null");
        return;
    }
    Return<int32_t> made = mService->update_vendor_dropbox(mDir, true);
    count(kMkdir);
    // The transport status is tested first because a hidl Return aborts the process when the value
    // of a failed call is read.
    if (!made.isOk() || made != 0 || !isDirectory("/data/vendor/pomu" + mDir)) {
        wrong("cannot make " + mDir);
        return;
    }
    for (uint64_t i = 0; i < calls; ++i) oneCall();
    mTally->finished = true;
}

void StressClient::count(CallKind kind) {
    mKind = kind;
    ++mTally->calls[kind];
}

// The counts go on after kKeptReasons texts are stored. A text is cut to 239 characters with its
// "p3: " prefix, which leaves room for the terminator.
void StressClient::wrong(const std::string& reason) {
    ++mTally->wrong;
    ++mTally->wrongByKind[mKind];
    if (mTally->reasonCount < kKeptReasons) {
        std::snprintf(mTally->reasons[mTally->reasonCount++], kReasonLength, "p%d: %s", mIndex,
                      reason.c_str());
    }
}

void StressClient::oneCall() {
    // Weights: storage calls most, the queries and commands beside them.
    static constexpr struct {
        unsigned weight;
        void (StressClient::*call)();
    } kCalls[] = {
            {10, &StressClient::mkdir},   {6, &StressClient::rmtree},   {16, &StressClient::write},
            {14, &StressClient::push},    {10, &StressClient::setprop}, {8, &StressClient::status},
            {8, &StressClient::netstats}, {6, &StressClient::campaign}, {6, &StressClient::module},
    };
    // BUILDID and ZYLTR_VERSION share one weight of 16.
    unsigned total = 16;
    // The table adds up to 84, and with the 16 of the fixed queries the total is 100, so a weight
    // reads as a percentage.
    for (const auto& entry : kCalls) total += entry.weight;
    unsigned pick = static_cast<unsigned>(below(total));
    if (pick < 16) {
        if (pick % 2 == 0) {
            fixedQuery("BUILDID", mReference.buildIdLength, mReference.buildId, kBuildId);
        } else {
            fixedQuery("ZYLTR_VERSION", mReference.versionLength, mReference.version, kVersion);
        }
        return;
    }
    pick -= 16;
    for (const auto& entry : kCalls) {
        // A pick of 30 is 14 after the fixed queries are taken off. mkdir takes 0 to 9 and leaves
        // 4, which is below 6, so rmtree runs. pick starts below the sum of the table's weights,
        // so some entry always matches.
        if (pick < entry.weight) return (this->*entry.call)();
        pick -= entry.weight;
    }
}

// relative is the caller's path (under the dropbox root).
bool StressClient::checkFile(const std::string& relative, const std::string& bytes,
                             const char* call) {
    const std::string path = "/data/vendor/pomu" + relative;
    const std::optional<std::string> stored = readWhole(path);
    if (!stored) {
        wrong(std::string(call) + " answered success but " + path + " cannot be read");
        return false;
    }
    if (*stored != bytes) {
        // Equal sizes mean that the content differs; otherwise the reason gives both sizes, which
        // shows a cut or overlong file.
        const std::string what =
                stored->size() == bytes.size()
                        ? std::to_string(bytes.size()) + " bytes, not the ones sent"
                        : std::to_string(stored->size()) + " bytes, not the " +
                                  std::to_string(bytes.size()) + " sent";
        wrong(std::string(call) + " answered success but " + path + " holds " + what);
        return false;
    }
    return true;
}

std::string StressClient::randomBytes(size_t size) {
    std::string bytes(size, '\0');
    // The standard does not define this distribution for char types, so an int is drawn and
    // narrowed.
    std::uniform_int_distribution<int> byte(0, 255);
    for (char& c : bytes) c = static_cast<char>(byte(mRandom));
    return bytes;
}

void StressClient::mkdir() {
    const size_t d = below(kDirectories);
    const std::string path = mDir + "/d" + std::to_string(d);
    count(kMkdir);
    Return<int32_t> answer = mService->update_vendor_dropbox(path, true);
    if (!answer.isOk()) return wrong(failedCall("mkdir", answer));
    if (answer != 0) return wrong("mkdir " + path + " answered " + std::to_string(answer));
    if (!isDirectory("/data/vendor/pomu" + path)) return wrong("mkdir " + path + ": no directory");
    // Set only once the directory was seen on disk, because write picks its folder by this bit.
    mDirectories.set(d);
}

void StressClient::rmtree() {
    const size_t d = below(kDirectories);
    const std::string path = mDir + "/d" + std::to_string(d);
    // Cleared before the call: if the call fails, the directory may be partly or wholly gone, and
    // write must not count on it. The draw may also name a directory that was never made, and 0 is
    // expected for that too.
    mDirectories.reset(d);
    count(kRmtree);
    Return<int32_t> answer = mService->update_vendor_dropbox(path, false);
    if (!answer.isOk()) return wrong(failedCall("rmtree", answer));
    if (answer != 0) return wrong("rmtree " + path + " answered " + std::to_string(answer));
    if (exists("/data/vendor/pomu" + path)) wrong("rmtree " + path + ": still there");
}

void StressClient::write() {
    // Half of them into a directory, if it is there, for rmtree to remove.
    const size_t d = below(2 * kDirectories);
    // d runs from 0 to 15. With d3 present, 3 gives mDir/d3; 11, or 3 without that directory,
    // gives mDir itself.
    const std::string folder =
            d < kDirectories && mDirectories.test(d) ? mDir + "/d" + std::to_string(d) : mDir;
    const std::string path = folder + "/f" + std::to_string(below(kFiles)) + ".bin";
    // One write in 16 may reach 1 MiB, the others 64 KiB. Adding 1 rules out an empty file and
    // makes the limit itself possible.
    const size_t size = 1 + below(below(16) == 0 ? kLargeWriteBytes : kSmallWriteBytes);
    const std::string bytes = randomBytes(size);
    hidl_vec<uint8_t> data(size);
    std::memcpy(data.data(), bytes.data(), size);
    count(kWrite);
    // A length that is not the vector's is refused and writes nothing.
    if (below(16) == 0) {
        Return<bool> refused =
                mService->write_data_to_vendor_dropbox(path, data, static_cast<uint32_t>(size + 1));
        if (!refused.isOk()) return wrong(failedCall("write_data_to_vendor_dropbox", refused));
        if (refused) wrong("write_data_to_vendor_dropbox with a wrong length answered true");
        return;
    }
    Return<bool> answer =
            mService->write_data_to_vendor_dropbox(path, data, static_cast<uint32_t>(size));
    if (!answer.isOk()) return wrong(failedCall("write_data_to_vendor_dropbox", answer));
    if (!answer) return wrong("write_data_to_vendor_dropbox " + path + " answered false");
    checkFile(path, bytes, "write_data_to_vendor_dropbox");
}

bool StressClient::configure() {
    mQueue = std::make_unique<ByteQueue>(kQueueBytes);
    if (!mQueue->isValid()) {
        wrong("cannot make a queue of " + std::to_string(kQueueBytes) + " bytes");
        mQueue.reset();
        return false;
    }
    count(kConfigure);
    ++mShared->configuresInFlight;
    // Takes the counter after this process's own first step, so an undisturbed configure ends with
    // the counter at mConfiguredAt + 1. From 6, mConfiguredAt becomes 7 and the counter ends at 8.
    mConfiguredAt = ++mShared->configureEvents;
    Return<bool> answer = mService->configure(*mQueue->getDesc());
    // Must come before the in-flight count falls: a push that then reads zero in flight is sure to
    // see this event too.
    ++mShared->configureEvents;
    --mShared->configuresInFlight;
    if (!answer.isOk() || !answer) {
        wrong(answer.isOk() ? std::string("configure answered false")
                            : failedCall("configure", answer));
        // Without a queue, the next push configures again.
        mQueue.reset();
        return false;
    }
    return true;
}

void StressClient::push() {
    // A queue serves many pushes; configure runs for the first one and after each reset.
    if (mQueue == nullptr && !configure()) return;
    const std::string path = mDir + "/q" + std::to_string(below(kFiles)) + ".bin";
    const size_t size = 1 + below(kMaxPushBytes);
    const std::string bytes = randomBytes(size);
    // write takes all size bytes or none. On false this push ends uncounted and the next one
    // starts with a fresh queue.
    if (!mQueue->write(reinterpret_cast<const uint8_t*>(bytes.data()), size)) {
        // Bytes of a read that another process's queue took are still in ours.
        mQueue.reset();
        return;
    }
    count(kPush);
    // The call carries only the path and the byte count; the content travels through the queue, so
    // it has to be written there beforehand.
    Return<bool> answer = mService->request_read(path, static_cast<int32_t>(size));
    if (!answer.isOk()) return wrong(failedCall("request_read", answer));
    if (answer) {
        checkFile(path, bytes, "request_read");
        return;
    }
    // Another process's configure is under way, or one counted since ours
    // began beside our own. In this order: one that ends between the two
    // reads has counted before it ended.
    const bool underWay = mShared->configuresInFlight.load() != 0;
    // With mConfiguredAt at 7 and the counter at 8, only our own configure ended, and the refusal
    // is wrong. At 9 another process has at least begun one, and the refusal is counted as
    // displaced.
    if (underWay || mShared->configureEvents.load() - mConfiguredAt > 1) {
        ++mTally->displacedReads;
    } else {
        wrong("request_read " + path + " answered false though no other queue was configured");
    }
    // The refused bytes may still be in this queue and would come ahead of the next push's data,
    // so the queue is dropped in both cases.
    mQueue.reset();
}

void StressClient::setprop() {
    const std::string path = mDir + "/prop";
    count(kSetprop);
    // Values beyond one digit are refused and leave the file as it was.
    const int value = below(10) == 0 ? 10 : static_cast<int>(below(10));
    Return<int32_t> answer = mService->update_property(path, value);
    if (!answer.isOk()) return wrong(failedCall("update_property", answer));
    const int32_t expected = value <= 9 ? 0 : -1;
    if (answer != expected) {
        return wrong("update_property(" + std::to_string(value) + ") answered " +
                     std::to_string(answer));
    }
    if (value <= 9) mProperty = value;
    // After an accepted 7, a refused 10 must leave "7" in the file. Until a first value is
    // accepted mProperty is -1 and there is no content to compare.
    if (mProperty >= 0) checkFile(path, std::to_string(mProperty), "update_property");
}

void StressClient::fixedQuery(const char* keyword, int32_t length, const std::string& text,
                              CallKind kind) {
    count(kind);
    int answers = 0;
    int32_t len = 0;
    std::string data;
    // The callback runs before get_vnd_data returns, so it may capture locals by reference.
    // Counting its runs catches an answer that never came or came twice.
    Return<void> answer = mService->get_vnd_data(keyword, [&](int32_t l, const hidl_string& d) {
        ++answers;
        len = l;
        data = d;
    });
    if (!answer.isOk()) return wrong(failedCall("get_vnd_data", answer));
    if (answers != 1 || len != length || data != text) {
        wrong(std::string("get_vnd_data(") + keyword + ") answered len=" + std::to_string(len) +
              " \"" + data + "\", not the reference");
    }
}

void StressClient::status() {
    // The offset by mIndex gives each client a module of its own, so no other client changes the
    // state expected here.
    const std::string module = std::to_string(100 + mIndex);
    count(kStatus);
    int answers = 0;
    int32_t len = 0;
    std::string data;
    Return<void> answer =
            mService->get_vnd_data("status;" + module, [&](int32_t l, const hidl_string& d) {
                ++answers;
                len = l;
                data = d;
            });
    if (!answer.isOk()) return wrong(failedCall("get_vnd_data(status)", answer));
    const std::string expected = "module " + module + ": " + mModuleState + "; ";
    // For client 3 after a start the answer must begin with "module 103: started; ". What follows
    // is not compared; only the length must match the text.
    if (answers != 1 || len != static_cast<int32_t>(data.size()) || data.rfind(expected, 0) != 0) {
        wrong("get_vnd_data(status;" + module + ") answered \"" + data + "\", not \"" + expected +
              "...\"");
    }
}

void StressClient::netstats() {
    char opening[64];
    // From 32 to 231, so that resize below only pads. Even p=255 with an eight-digit serial makes
    // an opening of 26 characters.
    const size_t length = 32 + below(200);
    std::snprintf(opening, sizeof(opening), "NS p=%d n=%llu L=%zu|", mIndex,
                  static_cast<unsigned long long>(mSerial++), length);
    std::string payload(opening);
    // The length in the opening and the x filling let the driver's checkSpool recognise a whole
    // payload.
    payload.resize(length, 'x');
    std::string record(4, '\0');
    // Writes the payload's length as four bytes, highest first, not counting these four: 200
    // becomes 00 00 00 c8.
    for (int i = 0; i < 4; ++i) record[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xff);
    record += payload;
    count(kNetstats);
    Return<int32_t> answer = mService->set_vnd_data("ZYLNETSTATS", record);
    if (!answer.isOk()) return wrong(failedCall("set_vnd_data(ZYLNETSTATS)", answer));
    if (answer != 0) wrong("set_vnd_data(ZYLNETSTATS) answered " + std::to_string(answer));
}

void StressClient::campaign() {
    const std::string serial = "SN-" + std::to_string(mIndex);
    const bool start = !mCampaignRunning;
    count(kCampaign);
    Return<int32_t> answer = start ? mService->set_vnd_data("startCamp", serial + ";gps,wifi")
                                   : mService->set_vnd_data("stopCamp", serial);
    if (!answer.isOk()) return wrong(failedCall("set_vnd_data(campaign)", answer));
    if (answer != 0) return wrong("set_vnd_data(campaign) answered " + std::to_string(answer));
    // Changed only after success, so a failed start is tried again as a start, not followed by a
    // stop.
    mCampaignRunning = start;
}

void StressClient::module() {
    // Both "never started" and "stopped" lead to a start.
    const bool start = std::strcmp(mModuleState, "started") != 0;
    count(kModule);
    Return<int32_t> answer = mService->set_vnd_data(start ? "startModuleCamp" : "stopModuleCamp",
                                                    std::to_string(100 + mIndex));
    if (!answer.isOk()) return wrong(failedCall("set_vnd_data(module)", answer));
    if (answer != 0) return wrong("set_vnd_data(module) answered " + std::to_string(answer));
    // status puts these words into the text it expects, so they must match the service's wording
    // exactly.
    mModuleState = start ? "started" : "stopped";
}

}  // namespace zylstress
