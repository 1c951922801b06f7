#include "ServiceDump.h"

#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <hidl/HidlSupport.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "CallDeadline.h"
#include "CallReport.h"

namespace zylvndhal::cli {
namespace {

using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;

struct NativeHandleDeleter {
    void operator()(native_handle_t* handle) const { native_handle_delete(handle); }
};

// The whole of what the service wrote into the dump's file.
bool readBack(int fd, std::string* text) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    text->resize(static_cast<size_t>(status.st_size));
    return text->empty() ||
           pread(fd, text->data(), text->size(), 0) == static_cast<ssize_t>(text->size());
}

}  // namespace

// The service writes its dump into a memory file that is read back after the
// call, so a dump of any length never blocks the service on a full pipe.
// The dump's text is left in *text; the outcome records the call.
Outcome dumpWith(const Invocation& in, const std::vector<std::string>& args, std::string* text) {
    android::base::unique_fd dump(memfd_create("zylvndhal-cli-debug", MFD_CLOEXEC));
    std::unique_ptr<native_handle_t, NativeHandleDeleter> handle(native_handle_create(1, 0));
    if (dump.get() < 0 || handle == nullptr) {
        return Outcome::failure(
                ExitStatus::kLocalError,
                std::string("cannot make a file for the dump: ") + std::strerror(errno));
    }
    handle->data[0] = dump.get();
    hidl_vec<hidl_string> options(args.size());
    Json shownOptions = Json::array();
    for (size_t i = 0; i < args.size(); ++i) {
        options[i] = args[i];
        shownOptions.push_back(args[i]);
    }

    Outcome outcome;
    CallRecord call{"debug", {{"fd", "memory file"}, {"options", shownOptions}}, {}};
    if (in.deadline != nullptr) {
        // A dump that stalls ends with what the service wrote so far and one marker line.
        const int fd = dump.get();
        const auto limit = in.deadline->limit();
        in.deadline->setPartialOutput([fd, limit] {
            std::string part;
            readBack(fd, &part);
            if (!part.empty() && part.back() != '\n') part += '\n';
            return part + dumpTimeoutMarker(limit) + "\n";
        });
    }
    Return<void> ret = in.service->debug(hidl_handle(handle.get()), options);
    if (in.deadline != nullptr) in.deadline->setPartialOutput(nullptr);
    if (!wentThrough(&outcome, call, ret)) return outcome;

    if (!readBack(dump.get(), text)) {
        outcome.fail(ExitStatus::kLocalError,
                     std::string("cannot read the dump back: ") + std::strerror(errno));
        return outcome;
    }
    call.answer = std::to_string(text->size()) + " bytes";
    outcome.recordCall(call);
    return outcome;
}

std::optional<std::string> latestRefusal(const Invocation& in, const std::string& method,
                                         std::chrono::steady_clock::time_point callStart) {
    // The service gives each refusal's age as it dumps, after the call: a refusal of this
    // call is no older than the time since it began (1 ms for the rounding of both).
    constexpr int64_t kSlackMs = 1;
    std::string text;
    if (!dumpWith(in, {"--stats", "--json"}, &text).ok()) return std::nullopt;
    const int64_t sinceCallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - callStart)
                                        .count();
    const Json figures = Json::parse(text, nullptr, false);
    if (figures.is_discarded() || !figures.is_object()) return std::nullopt;
    const Json* latest = nullptr;
    if (auto refusals = figures.find("refusals");
        refusals != figures.end() && refusals->is_object()) {
        if (auto found = refusals->find("latest"); found != refusals->end() && found->is_array()) {
            latest = &*found;
        }
    }
    if (latest == nullptr) return std::nullopt;
    const auto uid = static_cast<int64_t>(geteuid());
    for (const Json& refusal : *latest) {
        if (!refusal.is_object() || refusal.value("uid", int64_t{-1}) != uid ||
            refusal.value("method", "") != method || !refusal.contains("text")) {
            continue;
        }
        if (refusal.value("age_ms", int64_t{0}) > sinceCallMs + kSlackMs) continue;
        if (refusal["text"].is_string()) return refusal["text"].get<std::string>();
    }
    return std::nullopt;
}

}  // namespace zylvndhal::cli
