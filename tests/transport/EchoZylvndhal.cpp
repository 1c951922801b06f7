/*
 * Answers each call with a value computed from its arguments, so a client can tell whether they
 * arrived intact and whether the reply is its own. Calls other than get_vnd_data also leave a text
 * description in mLast, under mLock, and get_vnd_data("last") hands it back. Other get_vnd_data
 * commands select a reply shape, such as none, two or a large one, and set_vnd_data("hold", ...)
 * blocks at mHold until it is released.
 */
#include "EchoZylvndhal.h"

#include <fcntl.h>
#include <hwbinder/IPCThreadState.h>
#include <sys/stat.h>

#include <cstdio>

namespace zyltest {

namespace {

using ::android::hardware::Void;

std::string describe(const hidl_string& text) {
    return describeBytes(text.c_str(), text.size());
}

// The inode number lets a client check that the descriptor it receives refers to the same file,
// though its number may differ between processes. Seals read -1 where the file does not support
// them.
std::string describeFd(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return "fd=bad";
    return "ino=" + std::to_string(st.st_ino) + " size=" + std::to_string(st.st_size) +
           " seals=" + std::to_string(fcntl(fd, F_GET_SEALS));
}

}  // namespace

// Stands in for the data in a description, so a large vector stays short there. Each byte is mixed
// in before the multiplication, which makes the result depend on byte order; the unsigned product
// wraps at 64 bits.
uint64_t fingerprint(const hidl_vec<uint8_t>& data) {
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : data) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

// Writes the size, a colon and two hex digits a byte: "ab" gives "2:6162". Zero bytes and
// unprintable ones stay visible, and an empty input gives "0:".
std::string describeBytes(const void* data, size_t size) {
    std::string text = std::to_string(size) + ":";
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", bytes[i]);
        text += hex;
    }
    return text;
}

// Keeps just the latest call; the lock is needed because calls may be served on several threads.
void EchoZylvndhal::remember(std::string call) {
    std::lock_guard<std::mutex> guard(mLock);
    mLast = std::move(call);
}

Return<int32_t> EchoZylvndhal::update_vendor_dropbox(const hidl_string& path, bool create) {
    remember("update_vendor_dropbox " + describe(path) + " " + (create ? "true" : "false"));
    // The path length and the flag both show in the result: a 5-byte path with create set gives 2
    // * 5 + 1 = 11.
    return static_cast<int32_t>(2 * path.size() + (create ? 1 : 0));
}

Return<bool> EchoZylvndhal::write_data_to_vendor_dropbox(const hidl_string& path,
                                                         const hidl_vec<uint8_t>& data,
                                                         uint32_t length) {
    remember("write_data_to_vendor_dropbox " + describe(path) + " " + std::to_string(data.size()) +
             " " + std::to_string(fingerprint(data)) + " " + std::to_string(length));
    return data.size() == length;
}

Return<bool> EchoZylvndhal::configure(const MQDescriptorSync<uint8_t>& descriptor) {
    std::string call = "configure grantors=" + std::to_string(descriptor.countGrantors()) +
                       " quantum=" + std::to_string(descriptor.getQuantum()) +
                       " flags=" + std::to_string(descriptor.getFlags());
    const native_handle_t* handle = descriptor.handle();
    if (handle == nullptr) {
        call += " handle=none";
    } else {
        call += " fds=" + std::to_string(handle->numFds) +
                " ints=" + std::to_string(handle->numInts);
        for (int i = 0; i < handle->numFds; ++i) call += " " + describeFd(handle->data[i]);
        // The ints of a native handle follow its fds in the same array, so with one fd the first
        // int is data[1].
        for (int i = 0; i < handle->numInts; ++i) {
            call += " int=" + std::to_string(handle->data[handle->numFds + i]);
        }
    }
    for (const auto& grantor : descriptor.grantors()) {
        call += " g=" + std::to_string(grantor.fdIndex) + "/" + std::to_string(grantor.offset) +
                "/" + std::to_string(grantor.extent);
    }
    remember(std::move(call));
    return handle != nullptr;
}

Return<bool> EchoZylvndhal::request_read(const hidl_string& path, int32_t count) {
    remember("request_read " + describe(path) + " " + std::to_string(count));
    return count > 0;
}

Return<int32_t> EchoZylvndhal::update_property(const hidl_string& path, int32_t prop) {
    remember("update_property " + describe(path) + " " + std::to_string(prop));
    return prop;
}

Return<void> EchoZylvndhal::get_vnd_data(const hidl_string& cmd, get_vnd_data_cb _hidl_cb) {
    const std::string text = cmd;
    if (text == "last") {
        std::string last;
        {
            // Copied out so that the lock is not held while the callback runs.
            std::lock_guard<std::mutex> guard(mLock);
            last = mLast;
        }
        _hidl_cb(static_cast<int32_t>(last.size()), last);
    } else if (text == "caller") {
        // The calling pid and uid are kept per thread, so they are read here, on the thread that
        // serves the call.
        const ::android::hardware::IPCThreadState* caller =
                ::android::hardware::IPCThreadState::self();
        const std::string answer = std::to_string(caller->getCallingPid()) + " " +
                                   std::to_string(caller->getCallingUid());
        _hidl_cb(static_cast<int32_t>(answer.size()), answer);
    } else if (text == "none") {
    } else if (text == "twice") {
        // Two answers to one call, to show what the transport does with the second.
        _hidl_cb(1, "first");
        _hidl_cb(2, "second");
    } else if (text.rfind("big:", 0) == 0) {
        // "big:5" answers "xxxxx", so a client picks the reply size without sending that much
        // itself.
        const size_t size = std::stoul(text.substr(4));
        _hidl_cb(static_cast<int32_t>(size), std::string(size, 'x'));
    } else {
        _hidl_cb(static_cast<int32_t>(cmd.size()), cmd);
    }
    return Void();
}

Return<int32_t> EchoZylvndhal::set_vnd_data(const hidl_string& cmd, const hidl_string& param) {
    // Remembered on arrival: a held call that ends late must not hide the
    // calls served meanwhile.
    remember("set_vnd_data " + describe(cmd) + " " + describe(param));
    // The wait comes after remember() has let go of mLock, so other calls can still record
    // themselves meanwhile.
    if (cmd == "hold") mHold.arriveAndWait();
    // Sizes of both strings show in the result: "hold" with "x" gives 1000 * 4 + 1 = 4001.
    return static_cast<int32_t>(1000 * cmd.size() + param.size());
}

}  // namespace zyltest
