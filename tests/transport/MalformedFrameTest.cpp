// Frames no proxy would send, written to the service's socket by hand: each
// closes its own connection with an error line and harms no one else.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <memory>

#include "RawPeer.h"
#include "TransportFixture.h"

namespace zyltest {
namespace {

using ::android::base::unique_fd;
namespace wire = ::android::hardware::details;

// Raw bytes of a frame, and the fds that go with its first byte.
struct RawFrame {
    // In sending order: the header, the payload, then out-of-line bytes if there are some.
    std::vector<uint8_t> bytes;
    std::vector<int> fds;               // each stands for the fd sendRaw() is given
    std::shared_ptr<unique_fd> memory;  // sent instead, when set
    bool endAfter = false;              // shut the sending side down after the bytes
};

void append(std::vector<uint8_t>* bytes, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), p, p + size);
}

// Builds a frame whose payload size is true to its payload. The fd count is only announced: fds
// have to be added to the result separately, which lets a case announce one number and send
// another.
RawFrame frame(uint32_t code, const wire::WireWriter& payload, uint32_t fdCount = 0,
               uint32_t magic = wire::kFrameMagic) {
    wire::FrameHeader header;
    header.magic = magic;
    header.code = code;
    header.payloadSize = static_cast<uint32_t>(payload.bytes().size());
    header.fdCount = fdCount;
    RawFrame raw;
    // The header goes out as it lies in memory, which suits two processes on one machine.
    append(&raw.bytes, &header, sizeof(header));
    append(&raw.bytes, payload.bytes().data(), payload.bytes().size());
    return raw;
}

// Announces sizes without sending the bytes. The magic keeps the header's default, so the service
// gets past that check to the sizes. For a size over its limit the refusal has to come from the
// header alone, since no payload follows.
RawFrame headerOnly(uint32_t code, uint32_t payloadSize, uint32_t fdCount = 0,
                    uint32_t outOfLineSize = 0) {
    wire::FrameHeader header;
    header.code = code;
    header.payloadSize = payloadSize;
    header.fdCount = fdCount;
    header.outOfLineSize = outOfLineSize;
    RawFrame raw;
    append(&raw.bytes, &header, sizeof(header));
    return raw;
}

// Announces size out-of-line bytes and sends them after the payload.
RawFrame withOutOfLine(RawFrame raw, uint32_t size) {
    // Patches the header already laid out in the byte vector; memcpy needs no alignment there.
    std::memcpy(raw.bytes.data() + offsetof(wire::FrameHeader, outOfLineSize), &size, sizeof(size));
    raw.bytes.resize(raw.bytes.size() + size, 0x5a);
    return raw;
}

// Lets a case of the table write its payload inside a single expression.
wire::WireWriter writer(const std::function<void(wire::WireWriter&)>& fill) {
    wire::WireWriter out;
    fill(out);
    return out;
}

// A request of code 2 whose byte vector of length bytes is announced to
// come in memory, the frame's one fd (or in none, when memory is not valid).
RawFrame vectorInMemory(uint32_t length, unique_fd memory) {
    // Taken before memory is moved from below; afterwards it would no longer be valid.
    const uint32_t fdCount = memory.ok() ? 1 : 0;
    RawFrame raw = frame(2, writer([length](auto& w) {
                             w.writeString("/a");
                             w.writeUint32(length);
                             w.writeUint32(length);
                         }),
                         fdCount);
    // The header announces length bytes out of line, but none are appended: the service has to
    // look for them in the memfd.
    std::memcpy(raw.bytes.data() + offsetof(wire::FrameHeader, outOfLineSize), &length,
                sizeof(length));
    // A unique_fd cannot be copied. The shared pointer keeps RawFrame copyable and the fd open
    // until the last copy is gone, which is after sendRaw() has used it.
    if (memory.ok()) raw.memory = std::make_shared<unique_fd>(std::move(memory));
    return raw;
}

// A memfd of size bytes with seals, whose first filled bytes are written
// (the rest is a hole).
unique_fd memfdOf(size_t size, int seals, size_t filled = SIZE_MAX) {
    // Without MFD_ALLOW_SEALING a memfd starts with F_SEAL_SEAL set, and adding seals to it fails.
    unique_fd memory(memfd_create("bad-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // By default the whole file is written. With size 65537 and filled 4096 only the first 4096
    // bytes are, and ftruncate() leaves the rest as a hole.
    const std::vector<uint8_t> bytes(std::min(size, filled), 0x5a);
    // The seals come last: F_SEAL_GROW would stop ftruncate() from enlarging the file, and
    // F_SEAL_FUTURE_WRITE would make pwrite() fail.
    if (ftruncate(memory.get(), static_cast<off_t>(size)) != 0 ||
        pwrite(memory.get(), bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) ||
        (seals != 0 && fcntl(memory.get(), F_ADD_SEALS, seals) != 0)) {
        // The function returns a value, so ASSERT_ macros cannot be used in it. The failure is
        // recorded and the test goes on.
        ADD_FAILURE() << "memfd: " << strerror(errno);
    }
    return memory;
}

// The shortest vector that has to come in a memfd: 65536 + 1 = 65537 bytes, the number in the
// expected log texts.
constexpr uint32_t kLongVector = wire::kMaxStreamedVectorBytes + 1;
// The seals for cases that are to fail for another reason, such as a short file or a hole. The
// seal cases leave some of them out.
constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL;

// Sends the whole frame with one sendmsg(), its fds as ancillary data. Of raw.fds only the number
// of entries counts: fd is sent once for each. A failed ASSERT leaves just this function, so
// callers wrap it in ASSERT_NO_FATAL_FAILURE.
void sendRaw(int socket, const RawFrame& raw, int fd) {
    iovec iov = {const_cast<uint8_t*>(raw.bytes.data()), raw.bytes.size()};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for four fds; a case with more entries in raw.fds would overrun it. The alignment is
    // what cmsghdr needs.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    if (!raw.fds.empty()) {
        msg.msg_control = control;
        // Set before CMSG_FIRSTHDR(), which returns null when the control length has no room for a
        // header.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * raw.fds.size());
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * raw.fds.size());
        std::vector<int> fds(raw.fds.size(), fd);
        std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
    }
    // When memory is set, it takes the place of what raw.fds put into the control buffer, so a
    // frame carries one or the other.
    if (raw.memory != nullptr) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int));
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int));
        const int memory = raw.memory->get();
        std::memcpy(CMSG_DATA(cmsg), &memory, sizeof(memory));
    }
    // A partial send would cut the frame at another place than the case intends, so the full count
    // is required. MSG_NOSIGNAL turns a closed peer into EPIPE instead of a signal that ends the
    // test process.
    ASSERT_EQ(sendmsg(socket, &msg, MSG_NOSIGNAL), ssize_t(raw.bytes.size())) << strerror(errno);
    // Closes only the sending direction: the service reads the end of the stream after the bytes,
    // while this side can still see the service close.
    if (raw.endAfter) shutdown(socket, SHUT_WR);
}

/** True when the peer closed the connection without sending anything. */
bool closedByPeer(int socket) {
    char byte;
    ssize_t received;
    do {
        // Blocks until the service acts, which for the stalled frame means until it gives up
        // waiting.
        received = recv(socket, &byte, 1, 0);
    } while (received < 0 && errno == EINTR);
    // Linux reports ECONNRESET instead of an end of stream when the peer closes a Unix socket with
    // bytes still unread, as happens when a frame is refused early. A received byte gives false.
    return received == 0 || (received < 0 && errno == ECONNRESET);
}

// One row of the table. make is a function so that its pipes and memfds are created when the test
// runs, not when the table is initialised.
struct BadFrame {
    const char* name;
    std::function<RawFrame()> make;
    const char* logged;   // part of the service's line
    char priority = 'E';  // of that line: a late frame is the peer's slowness, a warning
};

// Makes gtest show the name of a case instead of the bytes of the struct. It is found through the
// namespace of BadFrame, so it has to stay in it.
void PrintTo(const BadFrame& frame, std::ostream* out) {
    *out << frame.name;
}

const BadFrame kBadFrames[] = {
        {"wrong magic", [] { return frame(wire::kPingCode, {}, 0, 0x12345678); }, "frame magic"},
        {"payload over the limit",
         [] { return headerOnly(wire::kPingCode, wire::kMaxPayloadBytes + 1); },
         "exceeds the limit"},
        {"more fds announced than allowed",
         [] { return headerOnly(wire::kPingCode, 0, wire::kMaxFrameFds + 1); }, "announces"},
        {"header cut short",
         [] {
             RawFrame raw = headerOnly(wire::kPingCode, 0);
             // Shrinks the frame to fewer bytes than a header has; endAfter makes the service see
             // an end there instead of a pause.
             raw.bytes.resize(10);
             raw.endAfter = true;
             return raw;
         },
         "inside a frame header"},
        {"payload cut short",
         [] {
             RawFrame raw = headerOnly(1, 100);
             // Ten zero bytes of the 100 announced, then the end of the stream.
             raw.bytes.resize(raw.bytes.size() + 10);
             raw.endAfter = true;
             return raw;
         },
         "10 of 100 payload bytes"},
        {"payload stalled on an open connection",
         [] {
             RawFrame raw = headerOnly(1, 100);
             // The same bytes as in the case before, but the sending side stays open. The service
             // sees no end and can only give up after a time, hence the warning.
             raw.bytes.resize(raw.bytes.size() + 10);
             return raw;
         },
         "frame stalled", 'W'},
        {"out-of-line part over the limit",
         [] { return headerOnly(wire::kPingCode, 0, 0, wire::kMaxBlobBytes + 1); },
         "out-of-line bytes exceeds the limit"},
        {"inline and out-of-line parts together over the limit",
         [] {
             // Neither part is over its own limit, but the sum is one over the limit for both:
             // (67174400 - blob limit + 1) + blob limit = 67174401.
             return headerOnly(wire::kPingCode, wire::kMaxPayloadBytes - wire::kMaxBlobBytes + 1, 0,
                               wire::kMaxBlobBytes);
         },
         "payload of 67174401 bytes exceeds the limit"},
        {"out-of-line part cut short",
         [] {
             // The payload is empty and all 100 announced bytes are out of line; the log text
             // still counts the ten that came as payload bytes.
             RawFrame raw = headerOnly(2, 0, 0, 100);
             raw.bytes.resize(raw.bytes.size() + 10);
             raw.endAfter = true;
             return raw;
         },
         "10 of 100 payload bytes"},
        {"byte vector of another length than the out-of-line part",
         [] {
             // The argument says 5 bytes and the header says 3. Three bytes really follow, so the
             // frame is complete and only the mismatch is left to refuse.
             return withOutOfLine(frame(2, writer([](auto& w) {
                                            w.writeString("/a");
                                            w.writeUint32(5);
                                            w.writeUint32(5);
                                        })),
                                  3);
         },
         "byte vector of 5 bytes, but 3 out-of-line bytes"},
        {"out-of-line bytes that no argument uses",
         [] { return withOutOfLine(frame(wire::kPingCode, {}), 4); },
         "4 out-of-line bytes no argument uses"},
        {"long byte vector without its memfd", [] { return vectorInMemory(kLongVector, {}); },
         "byte vector of 65537 bytes comes without its memfd"},
        {"long byte vector in a pipe",
         [] {
             int ends[2];
             EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
             unique_fd writeEnd(ends[1]);
             // The read end goes into the frame, while the write end closes on return. A pipe has
             // neither a file size nor seals, so the kind of fd has to be found out first.
             return vectorInMemory(kLongVector, unique_fd(ends[0]));
         },
         "byte vector's fd is no memfd"},
        {"long byte vector in a memfd without seals",
         [] { return vectorInMemory(kLongVector, memfdOf(kLongVector, 0)); },
         "not sealed against shrinking and writing"},
        {"long byte vector in a memfd that may still shrink",
         [] {
             // Only the shrink seal is missing among those the service asks for. A sender could
             // cut such a file after its size was checked, and reading a mapping past the new end
             // raises SIGBUS.
             return vectorInMemory(kLongVector,
                                   memfdOf(kLongVector, F_SEAL_FUTURE_WRITE | F_SEAL_SEAL));
         },
         "not sealed against shrinking and writing"},
        {"long byte vector in a memfd that may still be written",
         [] { return vectorInMemory(kLongVector, memfdOf(kLongVector, F_SEAL_SHRINK)); },
         "not sealed against shrinking and writing"},
        {"long byte vector in a memfd too short for it",
         [] { return vectorInMemory(kLongVector, memfdOf(kLongVector - 1, kSealed)); },
         "byte vector of 65537 bytes in a memfd of 65536 bytes"},
        {"long byte vector in a memfd with a hole",
         [] { return vectorInMemory(kLongVector, memfdOf(kLongVector, kSealed, 4096)); },
         "byte vector of 65537 bytes in a memfd with a hole at byte 4096"},
        {"unknown method code", [] { return frame(8, {}); }, "unknown method code 8"},
        {"code between the methods and the base codes",
         [] { return frame(wire::kFirstBaseCode - 1, {}); }, "unknown method code"},
        {"reply code as a request", [] { return frame(wire::kReplyCode, {}); },
         "unknown method code 0"},
        {"string longer than the frame",
         [] { return frame(1, writer([](auto& w) { w.writeUint32(1000); })); },
         "longer than the rest of the frame"},
        {"string over the limit",
         [] { return frame(1, writer([](auto& w) { w.writeUint32(wire::kMaxBlobBytes + 1); })); },
         "exceeds the limit"},
        {"missing argument", [] { return frame(1, writer([](auto& w) { w.writeString("/a"); })); },
         "frame ends inside an argument"},
        {"bytes after the last argument",
         [] { return frame(wire::kPingCode, writer([](auto& w) { w.writeUint8(0); })); },
         "1 bytes after the last argument"},
        {"boolean that is neither 0 nor 1",
         [] {
             return frame(1, writer([](auto& w) {
                              w.writeString("/a");
                              // Written as a plain byte, because a C++ bool cannot hold 2.
                              w.writeUint8(2);
                          }));
         },
         "boolean of value 2"},
        {"fd announced but none sent", [] { return frame(wire::kPingCode, {}, 1); },
         "announces 1 fds but carries 0"},
        {"fd sent but not announced",
         [] {
             RawFrame raw = frame(wire::kPingCode, {}, 0);
             // One fd travels although the header says 0. The entry's value is not used; sendRaw()
             // puts in the fd the test passes.
             raw.fds = {0};
             return raw;
         },
         "announces 0 fds but carries 1"},
        {"fd that no argument uses",
         [] {
             // Announced and carried fds agree here, so the frame passes that comparison and fails
             // only because a ping has no argument to take the fd.
             RawFrame raw = frame(wire::kPingCode, {}, 1);
             raw.fds = {0};
             return raw;
         },
         "carries 1 fds, its arguments use 0"},
        {"queue handle needing more fds than sent",
         [] {
             // The handle claims two fds, but the frame announces and carries one. The counts of
             // the frame itself agree, so the shortage shows only while the handle is read.
             wire::WireWriter w;
             w.writeUint32(0);  // no grantors
             w.writeBool(true);
             w.writeUint32(2);  // fds
             w.writeUint32(0);  // ints
             w.writeUint32(1);
             w.writeUint32(1);
             RawFrame raw = frame(3, w, 1);
             raw.fds = {0};
             return raw;
         },
         "more fds than the frame carries"},
        {"queue descriptor of the other flavour",
         [] {
             wire::WireWriter w;
             w.writeUint32(0);
             w.writeBool(false);
             w.writeUint32(1);
             // The descriptor of the case before ends in 1 and 1; this one ends in 1 and 2, and
             // that last value is what makes the flavour differ.
             w.writeUint32(2);
             return frame(3, w);
         },
         "another flavour"},
        {"string list over the limit",
         [] {
             return frame(wire::kDebugCode, writer([](auto& w) {
                              w.writeBool(false);
                              // Only the count is sent, 1024 + 1 = 1025, and no strings. The
                              // service has to refuse the number before it reads elements, or it
                              // would report a frame that ends too early.
                              w.writeUint32(wire::kMaxListElements + 1);
                          }));
         },
         "string list of 1025 exceeds the limit"},
};

class MalformedFrameTest : public TransportTest, public ::testing::WithParamInterface<BadFrame> {};

// Two other connections surround the bad one: an idle raw one and the proxy's, with a call held
// open. Both are used again after the bad connection has closed, which shows that the service gave
// up that connection alone.
TEST_P(MalformedFrameTest, ClosesOnlyItsConnectionWithAnErrorLine) {
    // A connection opened before, with a call in progress, is not disturbed.
    unique_fd bystander = connectTo(mService->socketPath());
    ASSERT_TRUE(bystander.ok()) << strerror(errno);
    std::future<int32_t> held = std::async(std::launch::async, [this] {
        return mProxy->set_vnd_data("hold", "").withDefault(-1);
    });
    ASSERT_TRUE(hold().waitForArrival());

    unique_fd bad = connectTo(mService->socketPath());
    ASSERT_TRUE(bad.ok()) << strerror(errno);
    // Standard input serves as an fd to pass along; what it refers to does not matter, since these
    // frames are refused.
    ASSERT_NO_FATAL_FAILURE(sendRaw(bad.get(), GetParam().make(), STDIN_FILENO));
    EXPECT_TRUE(closedByPeer(bad.get()));

    hold().release();
    // "hold" has 4 bytes and the second argument none: 4 * 1000 + 0 = 4000. A failed call would
    // give -1.
    EXPECT_EQ(held.get(), 4000);
    EXPECT_TRUE(mProxy->ping().isOk());
    // The fd of -1 is not used, because this frame has no entries in fds.
    ASSERT_NO_FATAL_FAILURE(sendRaw(bystander.get(), frame(wire::kPingCode, {}), -1));
    wire::Frame reply;
    wire::IoError error;
    EXPECT_EQ(wire::readFrame(bystander.get(), &reply, &error), wire::ReadOutcome::kFrame)
            << error.text;

    const std::string log = mService->log();
    const std::string line = "closing a connection: ";
    // The search for the expected text starts at this line's reason, so an earlier log line cannot
    // satisfy it.
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(GetParam().logged, at), std::string::npos) << log;
    // liblog's stderr lines read "<tag> <priority letter> <time> ...".
    const size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    const std::string start = std::string("HidlTransport ") + GetParam().priority + " ";
    EXPECT_EQ(log.compare(lineStart, start.size(), start), 0) << "not a line of " << start << log;
}

INSTANTIATE_TEST_SUITE_P(Frames, MalformedFrameTest, ::testing::ValuesIn(kBadFrames),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so "wrong magic" becomes "wrongmagic". Two cases whose names differ
                             // only in spaces or punctuation would collide.
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 // The cast matters because isalnum() is undefined for negative
                                 // char values.
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace zyltest
