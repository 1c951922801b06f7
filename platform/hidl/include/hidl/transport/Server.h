// The serving side of the socket transport, as generated interface code
// uses it: publish an object under its socket and decode calls for it.
//
// Thread-safe. Each connection is read on its own thread; at most the
// configured number of calls run at once (configureRpcThreadpool).
#ifndef HIDL_TRANSPORT_SERVER_H
#define HIDL_TRANSPORT_SERVER_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/transport/Wire.h>
#include <utils/Errors.h>

#include <string>

namespace android::hardware::details {

/**
 * Connections served at once by a process; further callers wait in the
 * listening socket's backlog until one closes.
 */
constexpr size_t kMaxConnections = 256;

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
 *         instance; BAD_VALUE for a refused instance name; -errno when the
 *         socket cannot be made. Each failure is logged.
 */
status_t registerService(const sp<::android::hidl::base::V1_0::IBase>& object, const char* fqName,
                         const std::string& instance, Dispatcher dispatcher);

/**
 * Serves one decoded request frame: base codes here, others by dispatcher.
 * Used by the connection threads and by the fuzzer.
 */
DispatchResult serveFrame(::android::hidl::base::V1_0::IBase* object, Dispatcher dispatcher,
                          Frame& request, WireWriter& reply, std::string* error);

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_SERVER_H
