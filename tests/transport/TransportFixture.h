// Shared set-up of the transport tests: a service process per test and a
// proxy of it.
#ifndef ZYL_TESTS_TRANSPORT_TRANSPORTFIXTURE_H
#define ZYL_TESTS_TRANSPORT_TRANSPORTFIXTURE_H

#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <memory>
#include <string>
#include <vector>

#include "HoldPoint.h"
#include "ServiceProcess.h"

namespace zyltest {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

/** A service process (echo object unless arguments say otherwise) and its proxy. */
class TransportTest : public ::testing::Test {
  protected:
    explicit TransportTest(std::vector<std::string> arguments = {"--echo"})
        : mArguments(std::move(arguments)) {}

    void SetUp() override { startService(); }

    void startService() {
        mService = std::make_unique<ServiceProcess>(kInstance, mArguments);
        mProxy = IZylvndhal::getService(kInstance);
        ASSERT_NE(mProxy, nullptr) << "service log:\n" << mService->log();
    }

    /** get_vnd_data's answer, or a text that says the call failed. */
    std::string query(const sp<IZylvndhal>& proxy, const std::string& cmd) {
        std::string answer;
        Return<void> call =
                proxy->get_vnd_data(cmd, [&](int32_t, const hidl_string& data) { answer = data; });
        if (!call.isOk()) return "failed: " + call.description();
        return answer;
    }
    std::string lastCall() { return query(mProxy, "last"); }

    HoldPoint hold() const { return HoldPoint("/tmp/hold-" + std::string(kInstance)); }

    static constexpr char kInstance[] = "transport-test";
    std::vector<std::string> mArguments;
    std::unique_ptr<ServiceProcess> mService;
    sp<IZylvndhal> mProxy;
};

}  // namespace zyltest

#endif  // ZYL_TESTS_TRANSPORT_TRANSPORTFIXTURE_H
