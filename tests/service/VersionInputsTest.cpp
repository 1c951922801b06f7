// What get_vnd_data reads: the firmware version file, which only a regular
// file can be, and the host's version text, which may change under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "BuildIdentityFixture.h"
#include "Files.h"
#include "LogCapture.h"
#include "Patience.h"
#include "ServiceLines.h"
#include "ZylvndhalImpl.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::android::hardware::hidl_string;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::I;
using zyltest::kVersionFile;

// Only a hang guard: a call that does not block answers in milliseconds.
const auto kPatience = zyltest::patience();
const std::string kElsewhere = "/vendor/elsewhere";

struct Report {
    int32_t len = -2;
    std::string data;
};

Report getVendorData(ZylvndhalImpl& service, const char* cmd) {
    Report report;
    EXPECT_TRUE(service.get_vnd_data(cmd,
                                     [&](int32_t len, const hidl_string& data) {
                                         report.len = len;
                                         report.data = data;
                                     })
                        .isOk());
    return report;
}

void bindSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
}

struct VersionFileKind {
    const char* name;
    std::function<void()> make;
    bool read;  // the build identity comes from it
};

const VersionFileKind kKinds[] = {
        {"FIFO", [] { ASSERT_EQ(mkfifo(kVersionFile, 0666), 0); }, false},
        {"socket", [] { bindSocket(kVersionFile); }, false},
        {"directory", [] { ASSERT_EQ(mkdir(kVersionFile, 0755), 0); }, false},
        {"link to a FIFO",
         [] {
             ASSERT_EQ(mkfifo(kElsewhere.c_str(), 0666), 0);
             zyltest::makeLink(kElsewhere, kVersionFile);
         },
         false},
        // The device's own file may be a link: links outside the dropbox lead on.
        {"link to a regular file",
         [] {
             zyltest::writeFile(kElsewhere, zyltest::versionFile(zyltest::appsLine("A") +
                                                                 zyltest::metaLine("M")));
             zyltest::makeLink(kElsewhere, kVersionFile);
         },
         true},
};

TEST(VersionFileTest, OnlyARegularFileIsReadAndNothingBlocks) {
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    for (const VersionFileKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        kind.make();
        zyltest::LogCapture log;
        std::future<Report> answer =
                std::async(std::launch::async, [&] { return getVendorData(*service, "BUILDID"); });
        if (answer.wait_for(kPatience) != std::future_status::ready) {
            ADD_FAILURE() << "get_vnd_data(BUILDID) blocked";
            // Lets a blocked open go on and the read after it end.
            int fd = open(kVersionFile, O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
        }
        const Report report = answer.get();
        if (kind.read) {
            EXPECT_EQ(report.len, 3);
            EXPECT_EQ(report.data, "A|M");
        } else {
            EXPECT_EQ(report.len, -1);
            EXPECT_EQ(report.data, "");
            EXPECT_TRUE(log.contains(I(zyltest::formatted(texts::kBuildIdNoFile, kVersionFile))));
        }
        std::remove(kElsewhere.c_str());
        ASSERT_EQ(std::remove(kVersionFile), 0);
    }
}

// A host that lengthens its text while a report is made must not make the
// service copy more than the 2048-byte report holds: the text is measured
// once, within that bound.
TEST(VersionReportTest, TextThatChangesDuringTheReportNeverOverrunsIt) {
    constexpr size_t kShort = 100;
    constexpr size_t kReported = 2047;
    std::vector<char> text(8192, 'v');
    text.back() = '\0';
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    service->set_zyltr_version(text.data());

    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (bool cut = true; !stop.load(); cut = !cut) {
            __atomic_store_n(&text[kShort], cut ? '\0' : 'v', __ATOMIC_RELAXED);
        }
    });
    zyltest::LogCapture log;
    int wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        const Report report = getVendorData(*service, "ZYLTR_VERSION");
        const bool whole = report.len == static_cast<int32_t>(report.data.size()) &&
                           (report.data.size() == kShort || report.data.size() == kReported) &&
                           report.data.find_first_not_of('v') == std::string::npos;
        if (!whole) ++wrong;
        if (i % 1000 == 0) log.clear();
    }
    stop = true;
    host.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
