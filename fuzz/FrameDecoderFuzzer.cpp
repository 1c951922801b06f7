// Feeds arbitrary bytes to the serving side of the transport as if a client
// had sent them: frame header and payload checks, argument decoding of the
// base and interface methods, fd accounting, byte vectors that come in a
// memfd. The first input byte says how many fds travel with the rest and
// what they are; the next three, the size of the memfd they all name.
#include <android-base/unique_fd.h>
#include <android/log.h>
#include <fcntl.h>
#include <hidl/transport/Server.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZylvndhalStub.h"
#include "frame/FrameAssembler.h"

namespace {

using ::android::sp;
using ::android::base::unique_fd;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::MQDescriptorSync;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
namespace wire = ::android::hardware::details;

// Answers without side effects: the decoder is under test, not the service.
class QuietZylvndhal : public IZylvndhal {
  public:
    Return<int32_t> update_vendor_dropbox(const hidl_string& path, bool) override {
        return static_cast<int32_t>(path.size());
    }
    Return<bool> write_data_to_vendor_dropbox(const hidl_string&, const hidl_vec<uint8_t>& data,
                                              uint32_t length) override {
        // Touch both ends: a vector mapped short of its length would fault here.
        if (data.size() != 0 && data[0] + data[data.size() - 1] == 512) return false;
        return data.size() == length;
    }
    Return<bool> configure(const MQDescriptorSync<uint8_t>& descriptor) override {
        return descriptor.isHandleValid();
    }
    Return<bool> request_read(const hidl_string&, int32_t count) override { return count > 0; }
    Return<int32_t> update_property(const hidl_string&, int32_t prop) override { return prop; }
    Return<void> get_vnd_data(const hidl_string& cmd, get_vnd_data_cb cb) override {
        cb(static_cast<int32_t>(cmd.size()), cmd);
        return Void();
    }
    Return<int32_t> set_vnd_data(const hidl_string& cmd, const hidl_string& param) override {
        return static_cast<int32_t>(cmd.size() + param.size());
    }
};

// What the fds of an input are: a memfd of the input's size, sealed and
// filled as a sender's, sealed against shrinking only, not sealed, or sealed
// and left a hole.
struct MemoryKind {
    int seals;
    bool filled;
};
constexpr int kSenderSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL;
constexpr MemoryKind kMemoryKinds[] = {
        {kSenderSeals, true},
        {F_SEAL_SHRINK, true},
        {0, true},
        {kSenderSeals, false},
};
// Above the longest streamed vector, within the fuzzer's budget.
constexpr size_t kMaxMemorySize = size_t{256} << 10;

unique_fd makeMemory(size_t size, const MemoryKind& kind) {
    unique_fd memory(memfd_create("fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (ftruncate(memory.get(), static_cast<off_t>(size)) != 0) return unique_fd();
    static const std::vector<uint8_t> zeros(kMaxMemorySize);
    if (kind.filled && pwrite(memory.get(), zeros.data(), size, 0) != static_cast<ssize_t>(size))
        return unique_fd();
    if (kind.seals != 0 && fcntl(memory.get(), F_ADD_SEALS, kind.seals) != 0) return unique_fd();
    return memory;
}

// Writes data into one end of a socket pair, with fdCount fds on its first byte.
bool sendInput(int socket, const uint8_t* data, size_t size, size_t fdCount,
               const unique_fd& memory) {
    int fds[4];
    for (size_t i = 0; i < fdCount; ++i) fds[i] = memory.get();
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(fds))] = {};
    iovec iov = {const_cast<uint8_t*>(data), size};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fdCount != 0 && size != 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(cmsg), fds, sizeof(int) * fdCount);
    }
    if (size != 0 && sendmsg(socket, &msg, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        return false;
    }
    return shutdown(socket, SHUT_WR) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The decoder's error lines would drown the fuzzer's own output.
    __android_log_set_minimum_priority(ANDROID_LOG_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static sp<IZylvndhal> object = new QuietZylvndhal();
    const size_t fdCount = data[0] % 4;
    const MemoryKind& kind = kMemoryKinds[(data[0] / 4) % 4];
    const size_t memorySize =
            (size_t{data[1]} | size_t{data[2]} << 8 | size_t{data[3]} << 16) % (kMaxMemorySize + 1);
    unique_fd memory = makeMemory(memorySize, kind);
    if (!memory.ok()) return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    unique_fd client(pair[0]);
    unique_fd server(pair[1]);
    const int bufferSize = 1 << 20;
    setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof(bufferSize));
    if (!sendInput(client.get(), data + 4, size - 4, fdCount, memory)) return 0;

    // As a serving thread does: frame after frame until one fails; a
    // budget as small as a few frames makes the reservations matter too.
    static wire::FrameBudget budget(size_t{1} << 20);
    wire::FrameAssembler frames(&budget);
    for (;;) {
        wire::IoError error;
        if (frames.receive(server.get(), wire::ReadMode::kNonBlocking, &error) !=
            wire::ReceiveStep::kFrame) {
            break;
        }
        wire::WireWriter reply;
        std::string why;
        const wire::DispatchResult result = wire::serveFrame(
                object.get(),
                &::vendor::tevo::hardware::zylvndhal::V1_0::details::dispatchZylvndhal,
                frames.frame(), reply, &why);
        frames.finishFrame();
        if (result != wire::DispatchResult::kReplied) break;
    }
    return 0;
}
