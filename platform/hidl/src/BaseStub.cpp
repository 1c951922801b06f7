// Requests for the base interface's methods, the same for every interface.
#include <hidl/transport/Server.h>

#include "DebugDump.h"
#include "DebugHandlers.h"

namespace android::hardware::details {

namespace {

using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;

// Writes the reply of a method whose results came through its callback.
template <typename WriteResults>
void replyWithResults(const Return<void>& call, bool called, WireWriter& reply,
                      WriteResults writeResults) {
    // A failed call outranks its results: even if the callback ran, only the error is sent.
    if (!call.isOk()) {
        reply.writeStatus(Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED,
                                                    call.description().c_str()));
        return;
    }
    // The method returned OK without calling its callback. An OK status would promise the client
    // results that do not exist, so it gets an error instead.
    if (!called) {
        reply.writeStatus(Status::fromStatusT(UNKNOWN_ERROR, "the service did not answer"));
        return;
    }
    // The status goes ahead of the results because the client reads it first and goes on to the
    // results only when it is OK.
    reply.writeStatus(Status::ok());
    writeResults();
}

// For methods that have no results: the status is the whole reply.
void replyWithStatus(const ::android::hardware::details::return_status& call, WireWriter& reply) {
    if (call.isOk()) {
        reply.writeStatus(Status::ok());
    } else {
        reply.writeStatus(Status::fromStatusT(UNKNOWN_ERROR, call.description().c_str()));
    }
}

// Arguments are read and checked in full before the object is called, so a kMalformed request has
// no effect on the object and leaves reply unwritten. Once the object has been called the answer
// is kReplied, even if the call failed; the failure then travels in the reply's status.
DispatchResult serveBase(IBase* object, uint32_t code, WireReader& in, WireWriter& reply) {
    switch (code) {
        case kPingCode:
        case kNotifySyspropsChangedCode:
        case kSetHALInstrumentationCode: {
            if (!in.finish()) return DispatchResult::kMalformed;
            // These three take no arguments and return no results, so they differ only in the
            // method called.
            Return<void> call = code == kPingCode ? object->ping()
                                : code == kNotifySyspropsChangedCode
                                        ? object->notifySyspropsChanged()
                                        : object->setHALInstrumentation();
            replyWithStatus(call, reply);
            return DispatchResult::kReplied;
        }
        case kInterfaceChainCode: {
            if (!in.finish()) return DispatchResult::kMalformed;
            hidl_vec<hidl_string> chain;
            bool called = false;
            Return<void> call = object->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                // Copied, because the argument may be gone once the callback returns, while the
                // reply is written only after the whole call has. The first answer counts: a
                // service that calls back with a chain of two names and then with one of three
                // sends the two. The cases below keep their results the same way.
                if (!called) chain = c;
                called = true;
            });
            replyWithResults(call, called, reply, [&] { reply.writeStringList(chain); });
            return DispatchResult::kReplied;
        }
        case kInterfaceDescriptorCode: {
            if (!in.finish()) return DispatchResult::kMalformed;
            hidl_string descriptor;
            bool called = false;
            Return<void> call = object->interfaceDescriptor([&](const hidl_string& d) {
                if (!called) descriptor = d;
                called = true;
            });
            replyWithResults(call, called, reply, [&] { reply.writeString(descriptor); });
            return DispatchResult::kReplied;
        }
        case kGetHashChainCode: {
            if (!in.finish()) return DispatchResult::kMalformed;
            hidl_vec<hidl_array<uint8_t, 32>> hashes;
            bool called = false;
            Return<void> call =
                    object->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& h) {
                        if (!called) hashes = h;
                        called = true;
                    });
            replyWithResults(call, called, reply, [&] { reply.writeHashList(hashes); });
            return DispatchResult::kReplied;
        }
        case kGetDebugInfoCode: {
            if (!in.finish()) return DispatchResult::kMalformed;
            DebugInfo info = {};
            bool called = false;
            Return<void> call = object->getDebugInfo([&](const DebugInfo& i) {
                if (!called) info = i;
                called = true;
            });
            // An address in the service means nothing to its clients.
            info.ptr = 0;
            replyWithResults(call, called, reply, [&] { reply.writeDebugInfo(info); });
            return DispatchResult::kReplied;
        }
        case kDebugCode: {
            hidl_handle fd;
            hidl_vec<hidl_string> options;
            // Stops at the first read that fails, and debug() is not reached unless all three
            // succeed.
            if (!in.readHandle(&fd) || !in.readStringList(&options) || !in.finish()) {
                return DispatchResult::kMalformed;
            }
            // Whatever the handler does with its fd, the caller's reader
            // cannot hold this thread: the dump is made in memory first.
            DebugHandler handler = debugHandlerFor(object);
            // The handler is given the in-memory handle and never fd itself, which only
            // dumpThroughMemory sees.
            Return<void> call = dumpThroughMemory(fd, [&](const hidl_handle& memory) {
                // A handler found for this object takes the place of its own debug(); without one,
                // debug() does the dump.
                return handler ? handler(memory, options) : object->debug(memory, options);
            });
            replyWithStatus(call, reply);
            return DispatchResult::kReplied;
        }
        // Reached by a code inside the base range that has no case above.
        default:
            return DispatchResult::kUnknownCode;
    }
}

}  // namespace

// Answers one request frame. Codes from kFirstBaseCode to kLastBaseCode, both included, are served
// here and never reach the interface's dispatcher, so an interface cannot give them another
// meaning. The error text is set only for kMalformed and kUnknownCode; for another result *error
// keeps what it held, so a caller should look at the result first.
DispatchResult serveFrame(IBase* object, Dispatcher dispatcher, Frame& request, WireWriter& reply,
                          std::string* error) {
    WireReader in(request);
    DispatchResult result = request.code >= kFirstBaseCode && request.code <= kLastBaseCode
                                    ? serveBase(object, request.code, in, reply)
                                    : dispatcher(object, request.code, in, reply);
    if (result == DispatchResult::kMalformed) {
        *error = "malformed arguments for method " + std::to_string(request.code) + ": " +
                 in.error();
    } else if (result == DispatchResult::kUnknownCode) {
        *error = "unknown method code " + std::to_string(request.code);
    }
    return result;
}

}  // namespace android::hardware::details
