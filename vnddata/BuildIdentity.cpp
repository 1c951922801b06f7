// The build identity, read from the firmware version file.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <log/log.h>
#include <sys/stat.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "VendorData.h"

namespace vendor::tevo::hardware::zylvndhal::vnddata {

namespace texts = V1_0::texts;

namespace {

// The lines name the service method that reads the identity.
constexpr auto& kVersionFile = V1_0::protocol::kFirmwareVersionFile;
// Lines are read in pieces of at most 127 characters, each parsed on its own.
constexpr size_t kLineSize = 128;
// The build identity with its terminator.
constexpr size_t kBuildIdSize = 128;
static_assert(kBuildIdSize <= kReportSize, "the build identity is written into the report");
constexpr char kQuote[] = "\"";
constexpr char kNotAvailable[] = "N/A";

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The version file as a stream, when it is a regular file. Nothing else is
// opened, and O_NONBLOCK keeps a FIFO swapped in meanwhile from holding the
// caller in open; the opened file is checked again.
File openVersionFile() {
    struct stat st = {};
    if (stat(kVersionFile, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    android::base::unique_fd fd(open(kVersionFile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return File(android::base::Fdopen(std::move(fd), "r"));
}

}  // namespace

int32_t escapeColonAndBar(char* dst, const char* src) {
    if (dst == nullptr || src == nullptr) return 1;
    for (; *src != '\0'; ++src) {
        *dst++ = *src;
        if (*src == '|' || *src == ':') *dst++ = *src;
    }
    *dst = '\0';
    return 0;
}

void readBuildId(char* buf, int* len) {
    File file = openVersionFile();
    if (!file) {
        ALOGI(texts::kBuildIdNoFile, kVersionFile);
        return;
    }

    // A line reads: text, "key", separator, "value"; the first line of each key wins.
    std::unique_ptr<char[]> apps;
    std::unique_ptr<char[]> meta;
    char line[kLineSize];
    while (fgets(line, sizeof(line), file.get()) != nullptr) {
        char* save = nullptr;
        if (strtok_r(line, kQuote, &save) == nullptr) continue;
        char* key = strtok_r(nullptr, kQuote, &save);
        if (key == nullptr) continue;
        bool isApps = !apps && std::strstr(key, "apps_vendor") != nullptr;
        bool isMeta = !isApps && !meta && std::strstr(key, "Meta_Build_ID") != nullptr;
        if (!isApps && !isMeta) continue;
        if (strtok_r(nullptr, kQuote, &save) == nullptr) continue;
        char* value = strtok_r(nullptr, kQuote, &save);
        if (value == nullptr) continue;

        // Doubling every '|' and ':' needs at most twice the length.
        std::unique_ptr<char[]> escaped(new (std::nothrow) char[2 * std::strlen(value) + 1]);
        if (!escaped) {
            if (isApps) {
                ALOGI("%s", texts::kBuildIdAppsNoMemory);
            } else {
                ALOGI("%s", texts::kBuildIdMetaNoMemory);
            }
            return;
        }
        escapeColonAndBar(escaped.get(), value);
        (isApps ? apps : meta) = std::move(escaped);
    }
    file.reset();

    if (!apps && !meta) {
        ALOGI("%s", texts::kBuildIdNotFound);
        return;
    }
    // The single '|' separates the values, whose own bars are doubled; the text
    // is cut at 127 characters.
    snprintf(buf, kBuildIdSize, "%s|%s", apps ? apps.get() : kNotAvailable,
             meta ? meta.get() : kNotAvailable);
    *len = static_cast<int>(std::strlen(buf));
    ALOGI(texts::kBuildIdRead, buf, *len);
}

}  // namespace vendor::tevo::hardware::zylvndhal::vnddata
