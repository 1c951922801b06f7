/*
 * Starts the service, then fetches its proxy as a separate step; the socket directory is set first
 * because the child inherits it through its environment.
 */
#include "ServedService.h"

#include <string>
#include <vector>

namespace zyltest {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

void ServedServiceTest::startService() {
    useTestSocketDir();
    mService = std::make_unique<ServiceProcess>(std::vector<std::string>{});
    ASSERT_TRUE(mService->waitUntilServing("default")) << mService->err();
}

void ServedServiceTest::connectToService() {
    mProxy = IZylvndhal::getService("default");
    ASSERT_NE(mProxy, nullptr);
}

}  // namespace zyltest
