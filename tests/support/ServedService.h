// A test with the service binary running as a child process and a proxy
// of its default instance, as a client on the device has it.
//
// Not thread-safe: the test's thread sets it up.
#ifndef ZYL_TESTS_SUPPORT_SERVEDSERVICE_H
#define ZYL_TESTS_SUPPORT_SERVEDSERVICE_H

#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <memory>

#include "ServiceProcess.h"

namespace zyltest {

class ServedServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        startService();
        if (!HasFatalFailure()) connectToService();
    }

    /** Starts the service with no options and waits until it serves. */
    void startService();
    /** Gets the proxy; a process that forks clients does so before this. */
    void connectToService();

    std::unique_ptr<ServiceProcess> mService;
    ::android::sp<::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal> mProxy;
};

}  // namespace zyltest

#endif  // ZYL_TESTS_SUPPORT_SERVEDSERVICE_H
