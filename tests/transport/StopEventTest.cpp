// A transport that could not make its stop event must not serve: nothing
// could ever stop the instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "EchoZylvndhal.h"
#include "ServiceProcess.h"

namespace {

using ::android::sp;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

TEST(StopEventTest, NoDescriptorForTheStopEventRefusesToServe) {
    zyltest::useTestSocketDir();
    const pid_t child = zyltest::forkClient([] {
        // Every descriptor taken while the transport comes up, then some freed.
        const rlimit limit = {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
        std::vector<int> taken;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        ::android::hardware::configureRpcThreadpool(1, false);
        for (int fd : taken) close(fd);

        sp<IZylvndhal> object = new zyltest::EchoZylvndhal(zyltest::HoldPoint("/tmp/hold"));
        return object->registerAsService("stop-event") == ::android::OK ? 1 : 0;
    });
    EXPECT_EQ(zyltest::waitClient(child), 0);
}

}  // namespace
