/*
 * Calls the peer's object over one sd-bus connection without a bus daemon between them.
 * makeSdBusPeer starts the bus on the given socket, and the client owns it from then on. Each
 * method only prepares a function; running that function takes the lock, makes one blocking call,
 * reads the reply and turns any failure into text. The functions hold a pointer to the client, so
 * they must not be run after it is gone.
 */
#include "SdBusPeer.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <mutex>

#include "SdBusNames.h"

namespace zylvndhal::bench::peers {
namespace {

// Frees what one call of sd-bus leaves: its error and its reply.
struct CallResult {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ~CallResult() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }

    // result is a negative errno value, hence the minus sign; the peer's own error message is
    // preferred when there is one. It returns false in every case, so a caller can report and fail
    // in one statement.
    bool failed(const char* call, int result, std::string* why) {
        *why = std::string("sd-bus ") + call + ": " +
               (sd_bus_error_is_set(&error) ? error.message : std::strerror(-result));
        return false;
    }
};

class SdBusPeer final : public Peer {
  public:
    explicit SdBusPeer(sd_bus* bus) : mBus(bus) {}
    // Sends what is still queued, closes the connection and drops the reference taken over in the
    // constructor.
    ~SdBusPeer() override { sd_bus_flush_close_unref(mBus); }
    SdBusPeer(const SdBusPeer&) = delete;
    SdBusPeer& operator=(const SdBusPeer&) = delete;

    const char* name() const override { return "sd-bus"; }

    Call ping() override {
        return [this](std::string* error) {
            std::lock_guard<std::mutex> guard(mLock);
            // Declared after the guard and so destroyed before it: the reply is released while the
            // lock is still held.
            CallResult call;
            // The destination is null because the connection has just one other end. The empty
            // signature means no arguments.
            const int result = sd_bus_call_method(mBus, nullptr, kSdBusObject, kSdBusInterface,
                                                  "Ping", &call.error, &call.reply, "");
            return result >= 0 || call.failed("Ping", result, error);
        };
    }

    Call getVndData(const std::string& cmd, size_t answerBytes) override {
        auto call = threadCall(cmd, answerBytes);
        // The thread number is ignored by threadCall, so 0 serves for the single-threaded case.
        return [call](std::string* error) { return call(0, error); };
    }

    Call updateProperty(const std::string& path, int32_t prop) override {
        return [this, path, prop](std::string* error) {
            std::lock_guard<std::mutex> guard(mLock);
            CallResult call;
            int result = sd_bus_call_method(mBus, nullptr, kSdBusObject, kSdBusInterface,
                                            "UpdateProperty", &call.error, &call.reply, "si",
                                            path.c_str(), prop);
            int32_t stored = -1;
            // The call can succeed while the store fails: the answer is 0 for a stored file and -1
            // otherwise, and each case gets its own error text.
            if (result >= 0) result = sd_bus_message_read(call.reply, "i", &stored);
            if (result < 0) return call.failed("UpdateProperty", result, error);
            if (stored == 0) return true;
            *error = "sd-bus UpdateProperty: the peer did not store the file";
            return false;
        };
    }

    // bytes is held by reference to spare a copy of the whole vector, so the caller has to keep it
    // alive as long as the returned function. path is copied.
    Call writeData(const std::string& path, const std::string& bytes) override {
        return [this, path, &bytes](std::string* error) {
            std::lock_guard<std::mutex> guard(mLock);
            sd_bus_message* request = nullptr;
            int result = sd_bus_message_new_method_call(mBus, &request, nullptr, kSdBusObject,
                                                        kSdBusInterface, "WriteData");
            // Each step runs only if those before it succeeded, so result keeps the first failure
            // down to the check after the reply is read.
            if (result >= 0) result = sd_bus_message_append(request, "s", path.c_str());
            if (result >= 0) {
                result = sd_bus_message_append_array(request, 'y', bytes.data(), bytes.size());
            }
            if (result >= 0) {
                // The length is sent beside the array because the server stores the data only when
                // both agree.
                result = sd_bus_message_append(request, "u", static_cast<uint32_t>(bytes.size()));
            }
            CallResult call;
            if (result >= 0) result = sd_bus_call(mBus, request, 0, &call.error, &call.reply);
            // Released before result is looked at, so every way out frees it; it is still null if
            // creating it failed, which unref accepts.
            sd_bus_message_unref(request);
            // sd-bus writes a "b" value as an int, so a bool here would be overrun.
            int stored = 0;
            if (result >= 0) result = sd_bus_message_read(call.reply, "b", &stored);
            if (result < 0) return call.failed("WriteData", result, error);
            if (stored) return true;
            *error = "sd-bus WriteData: the peer did not store the file";
            return false;
        };
    }

    ThreadCall getVndDataOnThreads(const std::string& cmd, size_t answerBytes, size_t) override {
        return threadCall(cmd, answerBytes);
    }

  private:
    // Makes the function behind both getVndData and getVndDataOnThreads. Threads that share it
    // wait for each other at the lock, so their calls go out one after the other.
    ThreadCall threadCall(const std::string& cmd, size_t answerBytes) {
        return [this, cmd, answerBytes](size_t, std::string* error) {
            std::lock_guard<std::mutex> guard(mLock);
            CallResult call;
            int result =
                    sd_bus_call_method(mBus, nullptr, kSdBusObject, kSdBusInterface, "GetVndData",
                                       &call.error, &call.reply, "s", cmd.c_str());
            int32_t len = -1;
            const char* data = nullptr;
            if (result >= 0) result = sd_bus_message_read(call.reply, "is", &len, &data);
            if (result < 0) return call.failed("GetVndData", result, error);
            // data points into the reply, which call keeps alive until this function returns.
            if (std::strlen(data) == answerBytes) return true;
            *error = "sd-bus GetVndData: an answer of another length";
            return false;
        };
    }

    std::mutex mLock;  // one call at a time on the bus
    sd_bus* mBus;
};

}  // namespace

std::unique_ptr<Peer> makeSdBusPeer(int fd, std::string* error) {
    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    // The socket carries both directions, so it is given as input and as output.
    if (result >= 0) result = sd_bus_set_fd(bus, fd, fd);
    if (result >= 0) result = sd_bus_start(bus);
    if (result < 0) {
        *error = std::string("sd-bus client: ") + std::strerror(-result);
        sd_bus_unref(bus);
        return nullptr;
    }
    return std::make_unique<SdBusPeer>(bus);
}

}  // namespace zylvndhal::bench::peers
