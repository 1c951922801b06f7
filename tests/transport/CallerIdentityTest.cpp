// During a call the service knows its caller by the connection's peer
// credentials; outside one it answers its own process.
#include <gtest/gtest.h>
#include <hwbinder/IPCThreadState.h>
#include <unistd.h>

#include <string>

#include "TransportFixture.h"

namespace zyltest {
namespace {

using CallerIdentityTest = TransportTest;

constexpr uid_t kOtherUid = 4321;

TEST_F(CallerIdentityTest, AForkedChildsCallsSeeItsPidAndUid) {
    const pid_t child = forkClient([] {
        // As root the child also takes another uid; the socket's group lets it in.
        if (getuid() == 0 && (setgid(0) != 0 || setuid(kOtherUid) != 0)) return 10;
        sp<IZylvndhal> proxy = IZylvndhal::getService(kInstance);
        if (proxy == nullptr) return 11;
        std::string answer;
        if (!proxy->get_vnd_data("caller", [&](int32_t, const hidl_string& d) {
                      answer = d;
                  }).isOk()) {
            return 12;
        }
        const std::string own = std::to_string(getpid()) + " " + std::to_string(getuid());
        return answer == own ? 0 : 13;
    });
    EXPECT_EQ(waitClient(child), 0);
    EXPECT_EQ(query(mProxy, "caller"), std::to_string(getpid()) + " " + std::to_string(getuid()));
}

TEST_F(CallerIdentityTest, OutsideACallTheOwnProcessAnswers) {
    const ::android::hardware::IPCThreadState* state = ::android::hardware::IPCThreadState::self();
    EXPECT_EQ(state->getCallingPid(), getpid());
    EXPECT_EQ(state->getCallingUid(), getuid());
}

}  // namespace
}  // namespace zyltest
