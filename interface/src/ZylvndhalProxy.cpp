/*
 * Client side of the interface: a method writes its arguments in order into a WireWriter, sends
 * them with its method code through the shared channel, and reads the results from the reply.
 * Methods with a single result share callForResult(), while get_vnd_data() unpacks its two itself.
 * The base methods go to the transport's helpers or to the channel directly. A transport or reply
 * failure comes back as the Status inside the Return, so callers must check that before using a
 * value.
 */
#include "ZylvndhalProxy.h"

#include <hidl/transport/BaseProxy.h>

#include "MethodCodes.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::details {

namespace transport = ::android::hardware::details;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hardware::details::Reply;

ZylvndhalProxy::ZylvndhalProxy(std::shared_ptr<ClientChannel> channel)
    : mChannel(std::move(channel)) {}

// linkToDeath() gives the channel this object's address, and the channel is shared and may outlive
// the proxy, so it is told before the address goes stale.
ZylvndhalProxy::~ZylvndhalProxy() {
    mChannel->forget(this);
}

// T follows from the reader passed in: &WireReader::readInt32 makes it int32_t,
// &WireReader::readBool makes it bool. The instantiations are all in this file, which is why the
// template can be defined here and not in the header.
template <typename T>
Return<T> ZylvndhalProxy::callForResult(uint32_t code, const WireWriter& arguments,
                                        bool (WireReader::*read)(T*)) {
    Reply reply;
    Status status = mChannel->transact(code, arguments, &reply);
    if (!status.isOk()) return status;
    // Starts at zero or false. The reader's own bool is not looked at; the status from finish()
    // decides whether result is returned at all.
    T result{};
    (reply.reader().*read)(&result);
    status = reply.finish();
    if (!status.isOk()) return status;
    return result;
}

// Values carry no names here, so the order of the writes is part of the wire format: path, then
// create. The serving side must read them in that order.
Return<int32_t> ZylvndhalProxy::update_vendor_dropbox(const hidl_string& path, bool create) {
    WireWriter arguments;
    arguments.writeString(path);
    arguments.writeBool(create);
    return callForResult(kUpdateVendorDropbox, arguments, &WireReader::readInt32);
}

Return<bool> ZylvndhalProxy::write_data_to_vendor_dropbox(const hidl_string& path,
                                                          const hidl_vec<uint8_t>& data,
                                                          uint32_t length) {
    WireWriter arguments;
    arguments.writeString(path);
    arguments.writeByteVector(data);
    // Sent as the caller gave it, apart from the vector's own size; the two are not compared here.
    arguments.writeUint32(length);
    return callForResult(kWriteDataToVendorDropbox, arguments, &WireReader::readBool);
}

Return<bool> ZylvndhalProxy::configure(const MQDescriptorSync<uint8_t>& descriptor) {
    WireWriter arguments;
    arguments.writeQueueDescriptor(descriptor);
    return callForResult(kConfigure, arguments, &WireReader::readBool);
}

Return<bool> ZylvndhalProxy::request_read(const hidl_string& path, int32_t count) {
    WireWriter arguments;
    arguments.writeString(path);
    arguments.writeInt32(count);
    return callForResult(kRequestRead, arguments, &WireReader::readBool);
}

Return<int32_t> ZylvndhalProxy::update_property(const hidl_string& path, int32_t prop) {
    WireWriter arguments;
    arguments.writeString(path);
    arguments.writeInt32(prop);
    return callForResult(kUpdateProperty, arguments, &WireReader::readInt32);
}

// Two results do not fit callForResult(), so its steps are repeated here: transact, read the
// length and then the text, finish.
Return<void> ZylvndhalProxy::get_vnd_data(const hidl_string& cmd, get_vnd_data_cb _hidl_cb) {
    WireWriter arguments;
    arguments.writeString(cmd);
    Reply reply;
    Status status = mChannel->transact(kGetVndData, arguments, &reply);
    if (!status.isOk()) return status;
    int32_t len = 0;
    hidl_string data;
    reply.reader().readInt32(&len);
    reply.reader().readString(&data);
    status = reply.finish();
    if (!status.isOk()) return status;
    // Reached only when both the call and the reply were good, so on failure the callback never
    // runs. data is a local: a callback that needs the text later must copy it.
    _hidl_cb(len, data);
    return Void();
}

Return<int32_t> ZylvndhalProxy::set_vnd_data(const hidl_string& cmd, const hidl_string& param) {
    WireWriter arguments;
    arguments.writeString(cmd);
    arguments.writeString(param);
    return callForResult(kSetVndData, arguments, &WireReader::readInt32);
}

Return<void> ZylvndhalProxy::interfaceChain(interfaceChain_cb _hidl_cb) {
    return transport::callInterfaceChain(*mChannel, _hidl_cb);
}

Return<void> ZylvndhalProxy::debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
    return transport::callDebug(*mChannel, fd, options);
}

Return<void> ZylvndhalProxy::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    return transport::callInterfaceDescriptor(*mChannel, _hidl_cb);
}

Return<void> ZylvndhalProxy::getHashChain(getHashChain_cb _hidl_cb) {
    return transport::callGetHashChain(*mChannel, _hidl_cb);
}

Return<void> ZylvndhalProxy::setHALInstrumentation() {
    return transport::callWithoutResults(*mChannel, transport::kSetHALInstrumentationCode);
}

Return<bool> ZylvndhalProxy::linkToDeath(const sp<hidl_death_recipient>& recipient,
                                         uint64_t cookie) {
    // Passing this ties the registration to this proxy; unlinkToDeath() passes the same pointer,
    // so unlinking has to go through the proxy that linked.
    return mChannel->linkToDeath(recipient, cookie, this);
}

// Must travel: the inherited ping() succeeds locally and would say nothing about the serving
// process.
Return<void> ZylvndhalProxy::ping() {
    return transport::callWithoutResults(*mChannel, transport::kPingCode);
}

Return<void> ZylvndhalProxy::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    return transport::callGetDebugInfo(*mChannel, _hidl_cb);
}

Return<void> ZylvndhalProxy::notifySyspropsChanged() {
    return transport::callWithoutResults(*mChannel, transport::kNotifySyspropsChangedCode);
}

Return<bool> ZylvndhalProxy::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
    return mChannel->unlinkToDeath(recipient, this);
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::details
