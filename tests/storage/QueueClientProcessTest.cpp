// A client in another process: it creates the queue, sends the descriptor
// over a socket with its memory fd, and writes files' bytes into the queue;
// the service in this process stores them with request_read.
#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "ZylvndhalImpl.h"

namespace {

using ::android::sp;
using ::android::base::unique_fd;
using ::android::hardware::GrantorDescriptor;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::android::hardware::MQDescriptorSync;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;
using Descriptor = MQDescriptorSync<uint8_t>;

// Runs a real client process against a service object in the test process, joined by a socket
// pair. The child creates the queue and sends its descriptor, the parent rebuilds it and calls
// configure, and then they take turns for each file: 'g' asks for the bytes, 'w' says that they
// are in the queue, and request_read stores them. Both sides compute the expected bytes with
// fileBytes, so file contents cross only through the shared ring.
constexpr size_t kRing = 4096;
// The first file fills slots 0..2999; the second takes 3000..4095, which is 1096 bytes, and then
// 0..1903.
constexpr size_t kFileSize = 3000;  // the second file wraps around the ring
constexpr int kFiles = 2;

// The descriptor's table as it crosses the socket; the fd goes beside it.
struct WireDescriptor {
    uint32_t quantum;
    GrantorDescriptor grantors[3];
};

std::string fileBytes(int file) {
    std::string bytes(kFileSize, '\0');
    // Wraps modulo 256. File 1 differs from file 0 by one in every byte, so storing the first file
    // twice would be noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + file);
    return bytes;
}

bool sendDescriptor(int socket, const Descriptor& desc) {
    WireDescriptor wire = {};
    wire.quantum = static_cast<uint32_t>(desc.getQuantum());
    for (size_t i = 0; i < 3; ++i) wire.grantors[i] = desc.grantors()[i];
    iovec iov = {&wire, sizeof(wire)};
    // CMSG_FIRSTHDR treats this buffer as a cmsghdr, so a plain char array needs that type's
    // alignment. CMSG_SPACE counts the padding, CMSG_LEN below does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    const int fd = desc.handle()->data[0];
    // The kernel gives the receiver its own fd for the same memory, with a number of its own; the
    // sender's fd stays open.
    std::memcpy(CMSG_DATA(cmsg), &fd, sizeof(fd));
    return sendmsg(socket, &msg, 0) == static_cast<ssize_t>(sizeof(wire));
}

// The received descriptor owns the received fd.
bool receiveDescriptor(int socket, Descriptor* desc) {
    WireDescriptor wire = {};
    iovec iov = {&wire, sizeof(wire)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    // Anything but a whole table, including 0 bytes from a closed socket, counts as failure.
    if (recvmsg(socket, &msg, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof(wire))) {
        return false;
    }
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    if (cmsg == nullptr || cmsg->cmsg_type != SCM_RIGHTS) return false;
    native_handle_t* handle = native_handle_create(1, 0);
    std::memcpy(&handle->data[0], CMSG_DATA(cmsg), sizeof(int));
    *desc = Descriptor(std::vector<GrantorDescriptor>(wire.grantors, wire.grantors + 3), handle,
                       wire.quantum);
    return true;
}

bool sendByte(int socket, char byte) {
    return write(socket, &byte, 1) == 1;
}

bool receiveByte(int socket, char expected) {
    char byte = 0;
    // Blocks until the other side writes; if that side has exited, read returns 0 and the answer
    // is false.
    return read(socket, &byte, 1) == 1 && byte == expected;
}

// The client process: exits 0 when every step worked. Each file's bytes go
// into the queue when the service asks for them.
[[noreturn]] void runClient(int socket) {
    ByteQueue queue(kRing);
    if (!queue.isValid() || !sendDescriptor(socket, *queue.getDesc())) _exit(1);
    for (int file = 0; file < kFiles; ++file) {
        if (!receiveByte(socket, 'g')) _exit(2);
        const std::string bytes = fileBytes(file);
        // The bytes must be in the ring before 'w' goes out, because the service reads as soon as
        // it gets that byte.
        if (!queue.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) _exit(3);
        if (!sendByte(socket, 'w')) _exit(4);
    }
    _exit(0);
}

TEST(QueueClientProcessTest, BytesWrittenByAnotherProcessAreStored) {
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    unique_fd service(sockets[0]);
    unique_fd client(sockets[1]);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each process closes the other's end. If the parent kept the client's end open, it would
        // wait forever for a child that had died.
        service.reset();
        runClient(client.get());
    }
    client.reset();

    sp<ZylvndhalImpl> impl = new ZylvndhalImpl();
    Descriptor desc;
    ASSERT_TRUE(receiveDescriptor(service.get(), &desc));
    EXPECT_TRUE(impl->configure(desc));
    for (int file = 0; file < kFiles; ++file) {
        SCOPED_TRACE(file);
        const std::string path = "/shared/1503/file" + std::to_string(file);
        // Asking file by file keeps the ring from overflowing: after the first 3000 bytes only
        // 1096 are free, so the second file fits only once the first has been read.
        ASSERT_TRUE(sendByte(service.get(), 'g'));
        ASSERT_TRUE(receiveByte(service.get(), 'w'));
        EXPECT_TRUE(impl->request_read(path, static_cast<int32_t>(kFileSize)));
        EXPECT_EQ(zyltest::readFile(zyltest::kRoot + path), fileBytes(file));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A nonzero exit code names the client's failed step: 1 queue or descriptor, 2 waiting for
    // 'g', 3 queue write, 4 sending 'w'.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client status " << status;
}

}  // namespace
