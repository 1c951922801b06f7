/*
 * Makes the base interface's calls on a remote object through a ClientChannel. Each function packs
 * its arguments into a WireWriter and leaves the round trip to call(), which decodes the reply in
 * two steps: a reader lambda takes the results off the wire and returns a second lambda that
 * delivers them. The second one runs only once Reply::finish() has accepted the reply, so a
 * callback never sees results from a malformed one. Callbacks run on the calling thread before the
 * function returns.
 */
#include <hidl/transport/BaseProxy.h>

namespace android::hardware::details {

namespace {

using ::android::hidl::base::V1_0::DebugInfo;

// Sends code, reads the results with readResults and hands them on.
template <typename ReadResults>
Return<void> call(ClientChannel& channel, uint32_t code, const WireWriter& arguments,
                  ReadResults readResults) {
    Reply reply;
    Status status = channel.transact(code, arguments, &reply);
    // Covers a failed transport and an error the service itself replied with. It must come before
    // reader(), because the channel sets up the reply's reader only after a reply frame has
    // arrived.
    if (!status.isOk()) return status;
    auto results = readResults(reply.reader());
    status = reply.finish();
    if (!status.isOk()) return status;
    results();
    return Void();
}

}  // namespace

Return<void> callWithoutResults(ClientChannel& channel, uint32_t code) {
    return call(channel, code, WireWriter(), [](WireReader&) { return [] {}; });
}

Return<void> callInterfaceChain(ClientChannel& channel, const IBase::interfaceChain_cb& callback) {
    return call(channel, kInterfaceChainCode, WireWriter(), [&](WireReader& in) {
        // On the heap because the returned lambda uses it after this one has ended. The callback
        // can be held by reference, as call() runs the lambda before it returns.
        auto chain = std::make_shared<hidl_vec<hidl_string>>();
        in.readStringList(chain.get());
        return [chain, &callback] { callback(*chain); };
    });
}

Return<void> callInterfaceDescriptor(ClientChannel& channel,
                                     const IBase::interfaceDescriptor_cb& callback) {
    return call(channel, kInterfaceDescriptorCode, WireWriter(), [&](WireReader& in) {
        auto descriptor = std::make_shared<hidl_string>();
        in.readString(descriptor.get());
        return [descriptor, &callback] { callback(*descriptor); };
    });
}

Return<void> callGetHashChain(ClientChannel& channel, const IBase::getHashChain_cb& callback) {
    return call(channel, kGetHashChainCode, WireWriter(), [&](WireReader& in) {
        auto hashes = std::make_shared<hidl_vec<hidl_array<uint8_t, 32>>>();
        in.readHashList(hashes.get());
        return [hashes, &callback] { callback(*hashes); };
    });
}

Return<void> callGetDebugInfo(ClientChannel& channel, const IBase::getDebugInfo_cb& callback) {
    return call(channel, kGetDebugInfoCode, WireWriter(), [&](WireReader& in) {
        DebugInfo info = {};
        in.readDebugInfo(&info);
        return [info, &callback] { callback(info); };
    });
}

Return<void> callDebug(ClientChannel& channel, const hidl_handle& fd,
                       const hidl_vec<hidl_string>& options) {
    WireWriter arguments;
    // The handle goes first and the options second, the order in which serveBase reads them.
    arguments.writeHandle(fd.getNativeHandle());
    arguments.writeStringList(options);
    return call(channel, kDebugCode, arguments, [](WireReader&) { return [] {}; });
}

}  // namespace android::hardware::details
