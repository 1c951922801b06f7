#include "ZylvndhalStub.h"

#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <memory>

#include "MethodCodes.h"
#include "MethodTrace.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::details {

namespace {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::MQDescriptorSync;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::details::DispatchResult;
using ::android::hardware::details::return_status;
using ::android::hardware::details::WireReader;
using ::android::hardware::details::WireWriter;
using ::android::hidl::base::V1_0::IBase;

// A failed Return of the object itself travels as a failed transaction.
void writeFailure(const return_status& call, WireWriter& reply) {
    reply.writeStatus(Status::fromStatusT(::android::UNKNOWN_ERROR, call.description().c_str()));
}

// T is deduced from both the Return and the writer method, so the two must agree exactly: a
// Return<bool> pairs with writeBool, and pairing it with writeInt32 does not compile.
template <typename T>
DispatchResult replyWith(const Return<T>& call, void (WireWriter::*write)(T), WireWriter& reply) {
    // The check comes before the cast because a failed Return has no value to convert.
    if (!call.isOk()) {
        writeFailure(call, reply);
    } else {
        reply.writeStatus(Status::ok());
        (reply.*write)(static_cast<T>(call));
    }
    return DispatchResult::kReplied;
}

DispatchResult serveUpdateVendorDropbox(IZylvndhal* object, WireReader& in, WireWriter& reply) {
    hidl_string path;
    bool create = false;
    // The chain stops at the first read that fails. The order of the reads is the wire format, so
    // swapping two of them breaks existing callers.
    if (!in.readString(&path) || !in.readBool(&create) || !in.finish()) {
        return DispatchResult::kMalformed;
    }
    return replyWith(object->update_vendor_dropbox(path, create), &WireWriter::writeInt32, reply);
}

DispatchResult serveWriteData(IZylvndhal* object, WireReader& in, WireWriter& reply) {
    hidl_string path;
    // May refer to the request frame instead of owning its bytes; a copy of the vector owns them.
    hidl_vec<uint8_t> data;
    uint32_t length = 0;
    if (!in.readString(&path) || !in.readByteVector(&data) || !in.readUint32(&length) ||
        !in.finish()) {
        return DispatchResult::kMalformed;
    }
    return replyWith(object->write_data_to_vendor_dropbox(path, data, length),
                     &WireWriter::writeBool, reply);
}

DispatchResult serveConfigure(IZylvndhal* object, WireReader& in, WireWriter& reply) {
    // Owned here and freed on return, after the object has seen it by reference. An implementation
    // that needs it longer has to take a copy, as MessageQueue does.
    std::unique_ptr<MQDescriptorSync<uint8_t>> descriptor;
    if (!in.readQueueDescriptor(&descriptor) || !in.finish()) return DispatchResult::kMalformed;
    return replyWith(object->configure(*descriptor), &WireWriter::writeBool, reply);
}

DispatchResult serveRequestRead(IZylvndhal* object, WireReader& in, WireWriter& reply) {
    hidl_string path;
    int32_t count = 0;
    if (!in.readString(&path) || !in.readInt32(&count) || !in.finish()) {
        return DispatchResult::kMalformed;
    }
    return replyWith(object->request_read(path, count), &WireWriter::writeBool, reply);
}

DispatchResult serveUpdateProperty(IZylvndhal* object, WireReader& in, WireWriter& reply) {
    hidl_string path;
    int32_t prop = 0;
    if (!in.readString(&path) || !in.readInt32(&prop) || !in.finish()) {
        return DispatchResult::kMalformed;
    }
    return replyWith(object->update_property(path, prop), &WireWriter::writeInt32, reply);
}

DispatchResult serveGetVndData(IZylvndhal* object, WireReader& in, WireWriter& reply) {
    hidl_string cmd;
    if (!in.readString(&cmd) || !in.finish()) return DispatchResult::kMalformed;
    bool called = false;
    int32_t len = 0;
    hidl_string data;
    // The answer is only stored here, because whether the call itself succeeded is known once it
    // returns. If the callback gets (3, "abc") and then (0, ""), the caller receives 3 and "abc".
    Return<void> call = object->get_vnd_data(cmd, [&](int32_t l, const hidl_string& d) {
        if (called) {
            ALOGE("get_vnd_data answered more than once; the first answer stands");
            return;
        }
        called = true;
        len = l;
        data = d;
    });
    // Failure wins even when the callback has run, and the stored answer is then dropped. Without
    // the separate test of called, a silent object would look like a genuine answer of 0 and an
    // empty string.
    if (!call.isOk()) {
        writeFailure(call, reply);
    } else if (!called) {
        reply.writeStatus(Status::fromStatusT(::android::UNKNOWN_ERROR,
                                              "get_vnd_data returned without an answer"));
    } else {
        reply.writeStatus(Status::ok());
        reply.writeInt32(len);
        reply.writeString(data);
    }
    return DispatchResult::kReplied;
}

DispatchResult serveSetVndData(IZylvndhal* object, WireReader& in, WireWriter& reply) {
    hidl_string cmd;
    hidl_string param;
    if (!in.readString(&cmd) || !in.readString(&param) || !in.finish()) {
        return DispatchResult::kMalformed;
    }
    return replyWith(object->set_vnd_data(cmd, param), &WireWriter::writeInt32, reply);
}

}  // namespace

DispatchResult dispatchZylvndhal(IBase* base, uint32_t code, WireReader& in, WireWriter& reply) {
    // Only IZylvndhal objects are registered with this dispatcher.
    auto* object = static_cast<IZylvndhal*>(base);
    switch (code) {
        case kUpdateVendorDropbox: {
            const MethodTrace slice("HIDL::IZylvndhal::update_vendor_dropbox::server");
            return serveUpdateVendorDropbox(object, in, reply);
        }
        case kWriteDataToVendorDropbox: {
            const MethodTrace slice("HIDL::IZylvndhal::write_data_to_vendor_dropbox::server");
            return serveWriteData(object, in, reply);
        }
        case kConfigure: {
            const MethodTrace slice("HIDL::IZylvndhal::configure::server");
            return serveConfigure(object, in, reply);
        }
        case kRequestRead: {
            const MethodTrace slice("HIDL::IZylvndhal::request_read::server");
            return serveRequestRead(object, in, reply);
        }
        case kUpdateProperty: {
            const MethodTrace slice("HIDL::IZylvndhal::update_property::server");
            return serveUpdateProperty(object, in, reply);
        }
        case kGetVndData: {
            const MethodTrace slice("HIDL::IZylvndhal::get_vnd_data::server");
            return serveGetVndData(object, in, reply);
        }
        case kSetVndData: {
            const MethodTrace slice("HIDL::IZylvndhal::set_vnd_data::server");
            return serveSetVndData(object, in, reply);
        }
        default:
            return DispatchResult::kUnknownCode;
    }
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::details
