// The sd-bus peer's server: a peer-to-peer bus on the socket it was handed,
// one object with the HAL's calls, served by one thread as sd-bus serves.
#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "PeerServer.h"
#include "SdBusNames.h"

namespace zylvndhal::bench::peers {
namespace {

// The pointer is the work argument that serveSdBus registers along with kVendorVtable, so the cast
// holds only while each registration of that table passes a PeerWork.
PeerWork* workOf(void* userdata) {
    return static_cast<PeerWork*>(userdata);
}

int onPing(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "");
}

// Whatever the command text, the answer is the version, preceded by its length in bytes.
int onGetVndData(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const char* cmd = nullptr;
    const int read = sd_bus_message_read(message, "s", &cmd);
    // A negative errno returned from a handler makes sd-bus answer the call with an error, so no
    // reply is built here.
    if (read < 0) return read;
    const std::string& version = workOf(userdata)->version();
    return sd_bus_reply_method_return(message, "is", static_cast<int32_t>(version.size()),
                                      version.c_str());
}

int onUpdateProperty(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const char* path = nullptr;
    int32_t prop = 0;
    const int read = sd_bus_message_read(message, "si", &path, &prop);
    if (read < 0) return read;
    return sd_bus_reply_method_return(message, "i", workOf(userdata)->updateProperty(path, prop));
}

int onWriteData(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const char* path = nullptr;
    const void* data = nullptr;
    size_t size = 0;
    uint32_t length = 0;
    int read = sd_bus_message_read(message, "s", &path);
    // Reads follow the order of the "sayu" signature, since each one moves the message's read
    // position on. A failed read skips the rest and keeps its error code. The array is not copied:
    // data points into the message and is valid only as long as the message is.
    if (read >= 0) read = sd_bus_message_read_array(message, 'y', &data, &size);
    if (read >= 0) read = sd_bus_message_read(message, "u", &length);
    if (read < 0) return read;
    // sd-bus takes a "b" argument as an int, hence 1 or 0 instead of a bool. Both the received
    // array size and the length stated by the caller go to writeData.
    const int stored = workOf(userdata)->writeData(path, data, size, length) ? 1 : 0;
    return sd_bus_reply_method_return(message, "b", stored);
}

// sd-bus keeps a pointer to this table, so it must outlive the bus. Each input signature has to
// match what its handler reads. Without the unprivileged flag, sd-bus would refuse callers that
// lack privileges over the server.
const sd_bus_vtable kVendorVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Ping", "", "", onPing, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetVndData", "s", "is", onGetVndData, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UpdateProperty", "si", "i", onUpdateProperty, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("WriteData", "sayu", "b", onWriteData, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

int fail(const char* step, int result) {
    std::fprintf(stderr, "peer server: sd-bus %s: %s\n", step, std::strerror(-result));
    return 1;
}

}  // namespace

int serveSdBus(const ServerPlace& place, PeerWork* work, const Ready& ready) {
    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    if (result < 0) return fail("new", result);
    sd_id128_t id;
    // The chain stops at the first failure with its code left in result. The descriptor, server
    // role and object are all in place before the start, so the first call already finds its
    // handler.
    if ((result = sd_id128_randomize(&id)) < 0 ||
        (result = sd_bus_set_fd(bus, place.socketFd, place.socketFd)) < 0 ||
        (result = sd_bus_set_server(bus, 1, id)) < 0 ||
        (result = sd_bus_add_object_vtable(bus, nullptr, kSdBusObject, kSdBusInterface,
                                           kVendorVtable, work)) < 0 ||
        (result = sd_bus_start(bus)) < 0) {
        return fail("set-up", result);
    }
    ready();
    for (;;) {
        // A positive result means some work was done and more may be pending, so the wait, which
        // has no timeout, comes only after a 0.
        result = sd_bus_process(bus, nullptr);
        if (result > 0) continue;
        if (result == 0) result = sd_bus_wait(bus, UINT64_MAX);
        // The client's end closing ends the server.
        if (result < 0) break;
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}

}  // namespace zylvndhal::bench::peers
