// Subcommands of the methods every HIDL service answers: ping, the
// interface's identity and the service's dump.
#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <hidl/HidlSupport.h>
#include <hidl/SocketTransport.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../CallDeadline.h"
#include "../CallReport.h"
#include "../ServiceDump.h"
#include "Commands.h"

namespace zylvndhal::cli {
namespace {

using android::hardware::hidl_array;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hidl::base::V1_0::DebugInfo;
namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

// Writes two lower-case digits for each byte in array order, with a leading zero where needed, so
// the text has 2 * N characters: {0x0a, 0xff} gives "0aff", and a 32-byte hash gives 64
// characters.
template <size_t N>
std::string hex(const hidl_array<uint8_t, N>& hash) {
    std::string text;
    for (size_t i = 0; i < N; ++i) {
        // Holds two digits and the terminating null; in a smaller buffer snprintf would cut off
        // the second digit.
        char byte[3];
        std::snprintf(byte, sizeof(byte), "%02x", hash[i]);
        text += byte;
    }
    return text;
}

// Measures one call from the caller's side, so the time covers the transport in both directions as
// well as the service's own work. When the call does not go through, no time is reported.
Outcome ping(const Invocation& in) {
    Outcome outcome;
    CallRecord call{"ping", Json::object(), {}};
    // A steady clock does not jump when the system time is set, so the difference cannot come out
    // negative.
    const auto start = std::chrono::steady_clock::now();
    Return<void> ret = in.service->ping();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!wentThrough(&outcome, call, ret)) return outcome;
    // Rounds to whole microseconds while keeping milliseconds as the unit: 1.23456 becomes
    // 1234.56, then 1235, then 1.235.
    call.answer = {{"round_trip_ms", std::round(took.count() * 1000) / 1000}};
    report(&outcome, call, false);
    return outcome;
}

// Who answers at the instance's socket, as the kernel tells: getDebugInfo's
// pid is what the service says of itself.
void reportPeer(const Invocation& in, Outcome* outcome) {
    android::hardware::PeerCredentials peer;
    std::string why;
    if (!android::hardware::servicePeerCredentials(IZylvndhal::descriptor, in.options.instance,
                                                   &peer, &why)) {
        outcome->addLine("served by: unknown (" + why + ")");
        outcome->set("peer", nullptr);
        return;
    }
    // The kernel shows pid 0 for a process in a pid namespace it cannot map here.
    const std::string pid =
            std::to_string(peer.pid) + (peer.pid == 0 ? " (another pid namespace)" : "");
    outcome->addLine("served by pid " + pid + ", uid " + std::to_string(peer.uid) + ", gid " +
                     std::to_string(peer.gid) + " (the socket's peer credentials)");
    outcome->set("peer", {{"pid", peer.pid}, {"uid", peer.uid}, {"gid", peer.gid}});
}

// Makes four calls in a fixed order and stops at the first that does not go through. The named
// fields are set together at the end, so they appear only when all four calls were answered. The
// peer lookup returns nothing, so it cannot hold them back.
Outcome info(const Invocation& in) {
    Outcome outcome;
    CallRecord descriptor{"interfaceDescriptor", Json::object(), {}};
    // HIDL runs the callback before the call returns, so it may write to the local record by
    // reference. The name is copied because the hidl_string is only lent for the length of the
    // callback.
    Return<void> ret = in.service->interfaceDescriptor(
            [&descriptor](const hidl_string& name) { descriptor.answer = std::string(name); });
    if (!wentThrough(&outcome, descriptor, ret)) return outcome;
    report(&outcome, descriptor, false);

    // Starting from an empty array makes a chain without names show as [] and not as null.
    CallRecord chain{"interfaceChain", Json::object(), Json::array()};
    ret = in.service->interfaceChain([&chain](const hidl_vec<hidl_string>& names) {
        for (const hidl_string& name : names) chain.answer.push_back(std::string(name));
    });
    if (!wentThrough(&outcome, chain, ret)) return outcome;
    report(&outcome, chain, false);

    CallRecord hashes{"getHashChain", Json::object(), Json::array()};
    ret = in.service->getHashChain([&hashes](const hidl_vec<hidl_array<uint8_t, 32>>& chain) {
        for (const auto& hash : chain) hashes.answer.push_back(hex(hash));
    });
    if (!wentThrough(&outcome, hashes, ret)) return outcome;
    report(&outcome, hashes, false);

    CallRecord debugInfo{"getDebugInfo", Json::object(), {}};
    ret = in.service->getDebugInfo([&debugInfo](const DebugInfo& answer) {
        debugInfo.answer = {{"pid", answer.pid}, {"ptr", answer.ptr}};
    });
    if (!wentThrough(&outcome, debugInfo, ret)) return outcome;
    report(&outcome, debugInfo, false);

    reportPeer(in, &outcome);
    outcome.set("descriptor", descriptor.answer);
    outcome.set("interface_chain", chain.answer);
    outcome.set("hash_chain", hashes.answer);
    // This pid comes from the service's own answer and may differ from the one in "peer", for
    // example when the two sides are in different pid namespaces.
    outcome.set("pid", debugInfo.answer["pid"]);
    return outcome;
}

Outcome debug(const Invocation& in) {
    std::string text;
    Outcome outcome = dumpWith(in, in.args, &text);
    if (!outcome.ok()) return outcome;
    // The service answers an option it does not know with its help: a usage error.
    const std::string invalid = std::string(texts::kInvalidOption) + "\n";
    if (text.rfind(invalid, 0) == 0) {
        in.progress << text.substr(invalid.size());
        outcome.fail(ExitStatus::kUsage,
                     "the service knows no such option (its options are listed above; "
                     "debug -- --help)");
        outcome.set("dump", text);
        return outcome;
    }
    outcome.addText(text);
    outcome.set("dump", text);
    return outcome;
}

}  // namespace

std::vector<Command> baseCommands() {
    std::vector<Command> commands;
    commands.push_back({"ping",
                        {},
                        "",
                        "check that the service answers",
                        "Prints the round trip of the call.\nCalls ping().\n",
                        0,
                        0,
                        true,
                        always(ping)});
    commands.push_back({"info",
                        {},
                        "",
                        "show the interface, its hashes and who serves it",
                        "Calls interfaceDescriptor(), interfaceChain(), getHashChain() and "
                        "getDebugInfo(), and shows the pid, uid and gid of the process that "
                        "answers at the instance's socket.\n",
                        0,
                        0,
                        true,
                        always(info)});
    commands.push_back({"debug",
                        {},
                        "[OPTION...]",
                        "print the service's dump",
                        "OPTIONs go to the service as they are; put -- before options that "
                        "start with '-' (debug -- --help lists the service's options).\n"
                        "Calls debug(fd, [OPTION...]).\n",
                        0,
                        SIZE_MAX,
                        true,
                        always(debug)});
    commands.push_back(statsCommand());
    return commands;
}

}  // namespace zylvndhal::cli
