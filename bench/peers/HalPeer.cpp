/*
 * Puts the HAL's proxy behind the Peer interface, so that it is measured by the same calls as the
 * other peers. Each method converts its arguments once and returns a closure that makes one call
 * on the shared proxy and checks its answer. The closures point to the peer, which must outlive
 * them.
 */
#include "HalPeer.h"

#include <cstring>
#include <memory>

#include "LentCopy.h"

namespace zylvndhal::bench::peers {
namespace {

using android::hardware::hidl_string;

bool fail(const char* why, std::string* error) {
    *error = std::string("HAL: ") + why;
    return false;
}

class HalPeer final : public Peer {
  public:
    explicit HalPeer(android::sp<IZylvndhal> service) : mService(std::move(service)) {}

    const char* name() const override { return "HAL"; }

    Call ping() override {
        return [this](std::string* error) {
            return mService->ping().isOk() || fail("ping failed", error);
        };
    }

    Call getVndData(const std::string& cmd, size_t answerBytes) override {
        auto call = getVndDataOnThreads(cmd, answerBytes, 1);
        return [call](std::string* error) { return call(0, error); };
    }

    Call updateProperty(const std::string& path, int32_t prop) override {
        const hidl_string halPath = path;
        return [this, halPath, prop](std::string* error) {
            // A failed transport yields -1 and so counts as a failed call, just like a nonzero
            // answer from the service.
            return mService->update_property(halPath, prop).withDefault(-1) == 0 ||
                   fail("update_property failed", error);
        };
    }

    // Built in lent memory, which each call sends as it is.
    Call writeData(const std::string& path, const std::string& bytes) override {
        std::string why;
        std::optional<android::hardware::LentBytes> lent = lentCopy(bytes, &why);
        if (!lent) {
            // writeData cannot report an error itself, so the reason is copied into a call that
            // fails with it whenever it is run.
            return [why](std::string* error) { return fail(why.c_str(), error); };
        }
        // std::function needs a target that can be copied; through the shared pointer all copies
        // of the call use one buffer, which lives as long as the last of them.
        auto data = std::make_shared<android::hardware::LentBytes>(std::move(*lent));
        const hidl_string halPath = path;
        return [this, halPath, data](std::string* error) {
            return mService->write_data_to_vendor_dropbox(halPath, data->vector(),
                                                          static_cast<uint32_t>(data->size()))
                           .withDefault(false) ||
                   fail("write_data_to_vendor_dropbox failed", error);
        };
    }

    // The thread count and index are not needed, since all threads share one proxy. What a call
    // changes is local to it.
    ThreadCall getVndDataOnThreads(const std::string& cmd, size_t answerBytes, size_t) override {
        const hidl_string halCmd = cmd;
        return [this, halCmd, answerBytes](size_t, std::string* error) {
            // Stays 0 if the callback does not run, which fails the check below for any
            // answerBytes above 0. Only the length is compared, not the text.
            size_t answered = 0;
            const bool called =
                    mService->get_vnd_data(halCmd,
                                           [&answered](int32_t, const hidl_string& data) {
                                               answered = data.size();
                                           })
                            .isOk();
            return (called && answered == answerBytes) || fail("get_vnd_data failed", error);
        };
    }

  private:
    android::sp<IZylvndhal> mService;
};

}  // namespace

std::unique_ptr<Peer> makeHalPeer(android::sp<IZylvndhal> service) {
    return std::make_unique<HalPeer>(std::move(service));
}

}  // namespace zylvndhal::bench::peers
