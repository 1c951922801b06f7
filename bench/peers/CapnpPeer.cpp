/*
 * Calls a Cap'n Proto server and turns both exceptions and wrong answers into a false result with
 * an error text. Single-thread calls build a request, send it and wait on the event loop of the
 * thread that made the peer. Calls from many threads go to LoopThread, which hands each one to its
 * own loop through an executor and blocks the caller until the answer is there. Both ways share
 * askVndData and guarded. The loop thread must have published its executor and client before any
 * call, so its constructor waits for that.
 */
#include "CapnpPeer.h"

#include <capnp/ez-rpc.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "zylvndhal_peers.capnp.h"

namespace zylvndhal::bench::peers {
namespace {

using capnppeer::Vendor;

// Runs op; a Cap'n Proto failure is an exception, which becomes *error.
template <typename Op>
bool guarded(const char* call, std::string* error, Op op) {
    try {
        // An op that returns false falls through to the "wrong answer" text, so an op with nothing
        // to check, such as ping's, must return true.
        if (op()) return true;
        *error = std::string("Cap'n Proto ") + call + ": a wrong answer";
    } catch (const kj::Exception& exception) {
        *error = std::string("Cap'n Proto ") + call + ": " + exception.getDescription().cStr();
    }
    return false;
}

// Returns a promise instead of waiting, so that the caller can wait on its own loop or let the
// executor complete it on another. answerBytes is captured by value because the continuation runs
// after this function has returned.
kj::Promise<bool> askVndData(Vendor::Client& vendor, const std::string& cmd, size_t answerBytes) {
    auto request = vendor.getVndDataRequest();
    request.setCmd(cmd);
    return request.send().then(
            [answerBytes](auto&& response) { return response.getData().size() == answerBytes; });
}

// A connection whose event loop runs on a thread of its own; other threads
// call through its executor.
class LoopThread {
  public:
    // Blocks until run() has reached kRunning or kFailed. A failure is not thrown here but left in
    // mFailure, because it happened on the other thread; the maker of the peer must look at
    // failure().
    explicit LoopThread(const std::string& address) {
        mThread = std::thread([this, address] { run(address); });
        std::unique_lock<std::mutex> guard(mLock);
        mChanged.wait(guard, [this] { return mPhase != Phase::kStarting; });
    }

    ~LoopThread() {
        // After a failed start mExecutor and mStop may still be null and no loop is waiting, so
        // there is just the thread to join.
        if (mPhase == Phase::kRunning) {
            // The fulfiller belongs to the loop's thread and must be used there. Fulfilling it
            // ends the wait in run(), which lets the join below finish.
            mExecutor->executeSync([this] { mStop->fulfill(); });
        }
        mThread.join();
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    /** Empty when the loop runs. */
    const std::string& failure() const { return mFailure; }

    bool getVndData(const std::string& cmd, size_t answerBytes, std::string* error) {
        return guarded("getVndData", error, [&] {
            // The lambda runs on the loop's thread and returns a promise; executeSync waits for
            // that promise as well, then returns its value or rethrows its exception here. The
            // caller is blocked meanwhile, so capturing cmd by reference holds.
            return mExecutor->executeSync([&] { return askVndData(*mVendor, cmd, answerBytes); });
        });
    }

  private:
    enum class Phase { kStarting, kRunning, kFailed };

    void run(const std::string& address) {
        try {
            // The client, its capability and the stop promise live on this thread's stack. The
            // members set below merely point at them, and so are valid while this function waits.
            capnp::EzRpcClient client(address);
            Vendor::Client vendor = client.getMain<Vendor>();
            auto stop = kj::newPromiseAndFulfiller<void>();
            {
                std::lock_guard<std::mutex> guard(mLock);
                // An executor can be had once the thread has an event loop, which the EzRpcClient
                // above has set up.
                mExecutor = &kj::getCurrentThreadExecutor();
                mVendor = &vendor;
                mStop = stop.fulfiller.get();
                mPhase = Phase::kRunning;
            }
            mChanged.notify_all();
            // This wait is what drives the loop: RPC traffic and the work handed over by
            // executeSync are processed here until the destructor fulfills the promise.
            stop.promise.wait(client.getWaitScope());
        } catch (const kj::Exception& exception) {
            std::lock_guard<std::mutex> guard(mLock);
            mFailure = exception.getDescription().cStr();
            mPhase = Phase::kFailed;
        }
        mChanged.notify_all();
    }

    std::mutex mLock;  // guards the phase and what is set with it, until it is kRunning
    std::condition_variable mChanged;
    Phase mPhase = Phase::kStarting;
    std::string mFailure;
    const kj::Executor* mExecutor = nullptr;
    Vendor::Client* mVendor = nullptr;
    kj::PromiseFulfiller<void>* mStop = nullptr;
    std::thread mThread;
};

// A connection on the thread that makes it (Cap'n Proto's destructors may
// throw, so it is held by pointer).
struct Connection {
    explicit Connection(const std::string& address)
        : client(address), vendor(client.getMain<Vendor>()) {}

    capnp::EzRpcClient client;
    Vendor::Client vendor;
};

class CapnpPeer final : public Peer {
  public:
    // The initializers run in the order of the member declarations: mConnection must exist before
    // the two references into it are bound.
    explicit CapnpPeer(const std::string& address)
        : mConnection(std::make_unique<Connection>(address)),
          mClient(mConnection->client),
          mVendor(mConnection->vendor),
          mShared(address) {}

    const std::string& failure() const { return mShared.failure(); }

    const char* name() const override { return "Cap'n Proto"; }

    Call ping() override {
        return [this](std::string* error) {
            return guarded("ping", error, [this] {
                mVendor.pingRequest().send().wait(mClient.getWaitScope());
                return true;
            });
        };
    }

    Call getVndData(const std::string& cmd, size_t answerBytes) override {
        return [this, cmd, answerBytes](std::string* error) {
            return guarded("getVndData", error, [&] {
                return askVndData(mVendor, cmd, answerBytes).wait(mClient.getWaitScope());
            });
        };
    }

    Call updateProperty(const std::string& path, int32_t prop) override {
        return [this, path, prop](std::string* error) {
            return guarded("updateProperty", error, [&] {
                auto request = mVendor.updatePropertyRequest();
                request.setPath(path);
                request.setProp(prop);
                return request.send().wait(mClient.getWaitScope()).getResult() == 0;
            });
        };
    }

    Call writeData(const std::string& path, const std::string& bytes) override {
        // Holds a reference to bytes, not a copy, so the caller's string must live as long as this
        // Call is used. Each run builds a new request and setData copies the bytes into it, since
        // a Cap'n Proto request is consumed by sending it.
        return [this, path, &bytes](std::string* error) {
            return guarded("writeData", error, [&] {
                auto request = mVendor.writeDataRequest();
                request.setPath(path);
                request.setData(kj::arrayPtr(reinterpret_cast<const kj::byte*>(bytes.data()),
                                             bytes.size()));
                request.setLength(static_cast<uint32_t>(bytes.size()));
                return request.send().wait(mClient.getWaitScope()).getResult();
            });
        };
    }

    // The thread count and index are unused: all threads share the one connection of mShared,
    // whose loop takes their calls one after another.
    ThreadCall getVndDataOnThreads(const std::string& cmd, size_t answerBytes, size_t) override {
        return [this, cmd, answerBytes](size_t, std::string* error) {
            return mShared.getVndData(cmd, answerBytes, error);
        };
    }

  private:
    std::unique_ptr<Connection> mConnection;
    capnp::EzRpcClient& mClient;
    Vendor::Client& mVendor;
    LoopThread mShared;
};

}  // namespace

std::unique_ptr<Peer> makeCapnpPeer(const std::string& socketPath, std::string* error) {
    // Failures arrive in two ways: the connection on this thread throws, while the loop thread's
    // is read from failure().
    try {
        auto peer = std::make_unique<CapnpPeer>("unix:" + socketPath);
        if (peer->failure().empty()) return peer;
        *error = "Cap'n Proto client: " + peer->failure();
    } catch (const kj::Exception& exception) {
        *error = std::string("Cap'n Proto client: ") + exception.getDescription().cStr();
    }
    return nullptr;
}

}  // namespace zylvndhal::bench::peers
