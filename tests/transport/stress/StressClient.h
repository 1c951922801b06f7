// One stress client process: a fixed number of mixed calls of all seven
// methods on its own proxy, every answer checked against what the call must
// answer and every file a successful call wrote checked byte for byte, in a
// dropbox directory of its own.
//
// Thread-safety: one client per process, used from one thread.
#ifndef ZYL_STRESS_STRESSCLIENT_H
#define ZYL_STRESS_STRESSCLIENT_H

#include <fmq/MessageQueue.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "StressTally.h"

namespace zylstress {

/** What every client must get from get_vnd_data for the fixed keywords. */
struct Reference {
    int32_t buildIdLength = 0;
    std::string buildId;
    int32_t versionLength = 0;
    std::string version;
};

/** The dropbox folder of the run (as the service names it) and as this process sees it. */
inline constexpr char kStressDir[] = "/stress";
inline constexpr char kStressPath[] = "/data/vendor/pomu/stress";

class StressClient {
  public:
    StressClient(int index, const Reference& reference, SharedState* shared, ClientTally* tally);

    /** Runs calls calls; the tally says how they went. */
    void run(uint64_t calls);

  private:
    /** Directories d0, d1, ... that calls make and remove in the client's folder. */
    static constexpr size_t kDirectories = 8;
    using ByteQueue =
            android::hardware::MessageQueue<uint8_t, android::hardware::kSynchronizedReadWrite>;

    void oneCall();
    void mkdir();
    void rmtree();
    void write();
    void push();
    bool configure();
    void setprop();
    void fixedQuery(const char* keyword, int32_t length, const std::string& text, CallKind kind);
    void status();
    void netstats();
    void campaign();
    void module();

    /** One more call of kind, which a wrong answer is counted against. */
    void count(CallKind kind);
    void wrong(const std::string& reason);
    bool checkFile(const std::string& relative, const std::string& bytes, const char* call);
    std::string randomBytes(size_t size);
    size_t below(size_t bound) {
        return std::uniform_int_distribution<size_t>(0, bound - 1)(mRandom);
    }

    const int mIndex;
    const Reference& mReference;
    SharedState* const mShared;
    ClientTally* const mTally;
    const std::string mDir;
    std::mt19937_64 mRandom;
    android::sp<::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal> mService;
    std::unique_ptr<ByteQueue> mQueue;
    /** configureEvents just before this process's last configure. */
    uint64_t mConfiguredAt = 0;
    CallKind mKind = kMkdir;
    /** Which of the directories d0, d1, ... exist. */
    std::bitset<kDirectories> mDirectories;
    uint64_t mSerial = 0;
    int mProperty = -1;
    bool mCampaignRunning = false;
    const char* mModuleState = "never started";
};

}  // namespace zylstress

#endif  // ZYL_STRESS_STRESSCLIENT_H
