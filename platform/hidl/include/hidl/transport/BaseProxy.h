// Calls of the base interface's methods through a channel, for the proxies
// of every interface. Thread-safe as the channel is.
#ifndef HIDL_TRANSPORT_BASEPROXY_H
#define HIDL_TRANSPORT_BASEPROXY_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/transport/Client.h>

namespace android::hardware::details {

using ::android::hidl::base::V1_0::IBase;

/** A method without arguments or results: ping, notifySyspropsChanged, setHALInstrumentation. */
Return<void> callWithoutResults(ClientChannel& channel, uint32_t code);
Return<void> callInterfaceChain(ClientChannel& channel, const IBase::interfaceChain_cb& callback);
Return<void> callInterfaceDescriptor(ClientChannel& channel,
                                     const IBase::interfaceDescriptor_cb& callback);
Return<void> callGetHashChain(ClientChannel& channel, const IBase::getHashChain_cb& callback);
Return<void> callGetDebugInfo(ClientChannel& channel, const IBase::getDebugInfo_cb& callback);
/** The handle's fds travel to the service, which writes to its copies during the call. */
Return<void> callDebug(ClientChannel& channel, const hidl_handle& fd,
                       const hidl_vec<hidl_string>& options);

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_BASEPROXY_H
