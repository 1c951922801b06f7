// Subcommands that make, fill and remove entries of the vendor dropbox.
#include <hidl/HidlSupport.h>

#include <memory>
#include <new>

#include "../Arguments.h"
#include "../CallReport.h"
#include "../LocalInput.h"
#include "../ProgressBar.h"
#include "../QueuePush.h"
#include "Commands.h"

namespace zylvndhal::cli {
namespace {

using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;

// Why the service most often refuses to store a file.
constexpr char kFileHint[] = "its directory must exist and the path must not name a directory";

constexpr char kPathHelp[] =
        "PATH is below /data/vendor/pomu and starts with '/', e.g. /shared/1503/x.bin.\n";

Outcome updateDirectory(const Invocation& in, bool create, const std::string& whyFailed) {
    const std::string& path = in.args[0];
    Outcome outcome;
    CallRecord call{"update_vendor_dropbox", {{"path", path}, {"create", create}}, {}};
    Return<int32_t> ret = in.service->update_vendor_dropbox(path, create);
    if (!wentThrough(&outcome, call, ret)) return outcome;
    const int32_t result = ret;
    call.answer = result;
    report(&outcome, call, result != 0, pathHint(path, whyFailed));
    return outcome;
}

Outcome makeDirectory(const Invocation& in) {
    return updateDirectory(in, true,
                           "the parent directory must exist (only the last name is made)");
}

Outcome removeTree(const Invocation& in) {
    return updateDirectory(in, false, "");
}

Outcome writeFile(const Invocation& in) {
    const std::string& path = in.args[0];
    const std::string source = in.args.size() > 1 ? in.args[1] : kStdinName;
    std::vector<uint8_t> bytes;
    std::string error;
    bool tooLarge = false;
    if (!readLocalInput(source, kMaxCallBytes, &bytes, &error, &tooLarge)) {
        if (tooLarge) error += "; push carries larger files";
        return Outcome::failure(tooLarge ? ExitStatus::kUsage : ExitStatus::kLocalError, error);
    }
    if (bytes.empty()) {
        return Outcome::failure(ExitStatus::kUsage,
                                sourceName(source) +
                                        " is empty; the service stores no empty data file "
                                        "(it would remove the file instead)");
    }
    Outcome outcome;
    const auto length = static_cast<uint32_t>(bytes.size());
    CallRecord call{
            "write_data_to_vendor_dropbox",
            {{"path", path}, {"data", std::to_string(length) + " bytes"}, {"length", length}},
            {}};
    Return<bool> ret =
            in.service->write_data_to_vendor_dropbox(path, hidl_vec<uint8_t>(bytes), length);
    if (!wentThrough(&outcome, call, ret)) return outcome;
    const bool written = ret;
    call.answer = written;
    report(&outcome, call, !written, pathHint(path, kFileHint));
    outcome.set("bytes", length);
    return outcome;
}

// Hands the queue to the service; the outcome fails unless it was attached.
bool attachQueue(const Invocation& in, const ByteQueue& queue, uint64_t size, Outcome* outcome) {
    CallRecord configure{"configure", {{"descriptor", std::to_string(size) + "-byte queue"}}, {}};
    Return<bool> configured = in.service->configure(*queue.getDesc());
    if (!wentThrough(outcome, configure, configured)) return false;
    const bool attached = configured;
    configure.answer = attached;
    report(outcome, configure, !attached);
    return attached;
}

// Asks the service to store the count queued bytes at path.
void storeQueued(const Invocation& in, const std::string& path, int32_t count, ProgressBar* bar,
                 Outcome* outcome) {
    CallRecord request{"request_read", {{"path", path}, {"count", count}}, {}};
    bar->say("push " + path + ": the service is storing the file");
    Return<bool> stored = in.service->request_read(path, count);
    bar->finish();
    if (!wentThrough(outcome, request, stored)) return;
    const bool done = stored;
    request.answer = done;
    report(outcome, request, !done, pathHint(path, kFileHint));
}

Outcome pushFile(const Invocation& in) {
    const std::string& path = in.args[0];
    const std::string& file = in.args[1];
    PushSource source;
    std::string error;
    bool unfit = false;
    if (!openPushSource(file, &source, &error, &unfit)) {
        return Outcome::failure(unfit ? ExitStatus::kUsage : ExitStatus::kLocalError, error);
    }
    auto queue = std::unique_ptr<ByteQueue>(new (std::nothrow) ByteQueue(source.size));
    if (queue == nullptr || !queue->isValid()) {
        return Outcome::failure(
                ExitStatus::kLocalError,
                "cannot make a shared-memory queue of " + std::to_string(source.size) + " bytes");
    }
    Outcome outcome;
    if (!attachQueue(in, *queue, source.size, &outcome)) return outcome;

    ProgressBar bar(in.progress, "push " + path, source.size, in.progressIsTerminal);
    error = fillQueue(source, queue.get(), [&bar](uint64_t done) { bar.update(done); });
    if (!error.empty()) {
        bar.finish();
        outcome.fail(ExitStatus::kLocalError, "filling the queue from " + file + ": " + error);
        return outcome;
    }
    storeQueued(in, path, static_cast<int32_t>(source.size), &bar, &outcome);
    outcome.set("bytes", source.size);
    return outcome;
}

Outcome setProperty(const Invocation& in) {
    const std::string& path = in.args[0];
    int32_t prop = 0;
    if (!parseInt32(in.args[1], &prop) || prop < 0 || prop > 9) {
        return Outcome::failure(ExitStatus::kUsage,
                                "VALUE " + in.args[1] +
                                        " is not a digit 0 to 9 (a property file holds one "
                                        "character)");
    }
    Outcome outcome;
    CallRecord call{"update_property", {{"path", path}, {"prop", prop}}, {}};
    Return<int32_t> ret = in.service->update_property(path, prop);
    if (!wentThrough(&outcome, call, ret)) return outcome;
    const int32_t result = ret;
    call.answer = result;
    report(&outcome, call, result != 0, pathHint(path, kFileHint));
    return outcome;
}

}  // namespace

std::vector<Command> dropboxCommands() {
    std::vector<Command> commands;
    commands.push_back({"mkdir",
                        {},
                        "PATH",
                        "make one directory in the dropbox (mode 0770)",
                        std::string(kPathHelp) +
                                "Only the last name is made: the parent must exist. An entry "
                                "that exists already counts as made.\n"
                                "Calls update_vendor_dropbox(PATH, true).\n",
                        1,
                        1,
                        true,
                        makeDirectory});
    commands.push_back({"rmtree",
                        {"rm"},
                        "PATH",
                        "remove a directory and everything below it",
                        std::string(kPathHelp) +
                                "The service answers success also when nothing was there to "
                                "remove, or when PATH is not a directory (it is then left).\n"
                                "Calls update_vendor_dropbox(PATH, false).\n",
                        1,
                        1,
                        true,
                        removeTree});
    commands.push_back({"write",
                        {},
                        "PATH [FILE]",
                        "store a file sent as a byte vector (FILE or standard input)",
                        std::string(kPathHelp) +
                                "Reads FILE (standard input when FILE is - or missing) and "
                                "sends its bytes in the call, at most 64 MiB; push carries "
                                "larger files. The file at PATH is created or replaced; its "
                                "directory must exist.\n"
                                "Calls write_data_to_vendor_dropbox(PATH, bytes, length).\n",
                        1,
                        2,
                        true,
                        writeFile});
    commands.push_back({"push",
                        {},
                        "PATH FILE",
                        "store a file sent through a shared-memory queue",
                        std::string(kPathHelp) +
                                "Makes a queue the size of FILE (1 byte to 2 GiB - 1), hands "
                                "it to the service, fills it and asks the service to store its "
                                "bytes at PATH. A progress bar is drawn on a terminal for files "
                                "of 4 MiB and more (-q turns it off).\n"
                                "Calls configure(queue), then request_read(PATH, size).\n",
                        2,
                        2,
                        true,
                        pushFile});
    commands.push_back({"setprop",
                        {},
                        "PATH VALUE",
                        "write a one-character property file",
                        std::string(kPathHelp) +
                                "VALUE is a digit 0 to 9; the file holds that one character, "
                                "with no line end.\n"
                                "Calls update_property(PATH, VALUE).\n",
                        2,
                        2,
                        true,
                        setProperty});
    return commands;
}

}  // namespace zylvndhal::cli
