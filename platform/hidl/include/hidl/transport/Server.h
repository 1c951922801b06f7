// The serving side of the socket transport, as generated interface code
// uses it: publish an object under its socket and decode calls for it.
//
// Thread-safe. The process's connections wait in one epoll set; the
// configured number of threads (configureRpcThreadpool) read them and run
// their calls, so at most that many calls run at once; one more thread
// accepts connections and cuts off late frames. The first publish starts
// them; shutdownRpcThreadpool() stops and joins them all (a process that
// never calls it leaves them to its exit). Connections are
// limited in all, per peer uid and per peer process (the ones that made
// them), one beyond a limit is told which before it is closed, and frames in
// arrival share one memory budget (ServerLimits, TransportLimits.h).
#ifndef HIDL_TRANSPORT_SERVER_H
#define HIDL_TRANSPORT_SERVER_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/transport/Wire.h>
#include <utils/Errors.h>

#include <string>

namespace android::hardware::details {

/** How a call ended for the connection that carried it. */
enum class DispatchResult {
    /** The reply is written: status first, then the results. */
    kReplied,
    /** No method has this code. */
    kUnknownCode,
    /** The arguments do not decode exactly; the reader says why. */
    kMalformed,
};

/**
 * Decodes the arguments of an interface method (code >= 1), calls it on
 * object and writes the reply. Must call in.finish() before the method runs.
 */
using Dispatcher = DispatchResult (*)(::android::hidl::base::V1_0::IBase* object, uint32_t code,
                                      WireReader& in, WireWriter& reply);

/**
 * Serves object as instance of fqName until the process ends or
 * shutdownRpcThreadpool() is called.
 * @return OK; ALREADY_EXISTS when another process (or this one) serves the
 *         instance; BAD_VALUE for a refused instance name; PERMISSION_DENIED
 *         for a socket directory that another uid owns or that group or
 *         others may write; -errno when the socket cannot be made. Each
 *         failure is logged.
 */
status_t registerService(const sp<::android::hidl::base::V1_0::IBase>& object, const char* fqName,
                         const std::string& instance, Dispatcher dispatcher);

/**
 * Serves one decoded request frame: base codes here, others by dispatcher.
 * Used by the serving threads and by the fuzzer.
 */
DispatchResult serveFrame(::android::hidl::base::V1_0::IBase* object, Dispatcher dispatcher,
                          Frame& request, WireWriter& reply, std::string* error);

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_SERVER_H
