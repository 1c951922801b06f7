/*
 * Plays the HAL's calls over plain Unix stream sockets, with requests and replies of the HAL's
 * frame sizes but mostly without its contents. Each call method measures the frames with a
 * WireWriter, builds the request once and returns a closure that sends it and waits for the reply
 * as often as it is run. The closures hold a pointer to the peer, which must outlive them. They
 * share the peer's sockets: single-thread calls use the first, and a threaded call uses the one at
 * its thread's index.
 */
#include "BarePeer.h"

#include <android-base/unique_fd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "BareProtocol.h"
#include "FrameSizes.h"
#include "SocketTransfer.h"
#include "SpinningReceive.h"

namespace zylvndhal::bench::peers {
namespace {

using android::base::unique_fd;
using android::hardware::hidl_vec;
using android::hardware::details::WireWriter;

// A request of the HAL's size whose header says what the server does.
std::vector<char> request(BareWork work, size_t requestBytes, size_t replyBytes,
                          size_t storedBytes) {
    BareRequest header;
    header.work = work;
    // A frame smaller than the header is rounded up to it, since the server refuses a request
    // shorter than its 16 bytes (four 32-bit fields).
    header.requestBytes = static_cast<uint32_t>(std::max(requestBytes, sizeof(header)));
    header.replyBytes = static_cast<uint32_t>(replyBytes);
    header.storedBytes = static_cast<uint32_t>(storedBytes);
    // The stored bytes are counted in requestBytes but left out here; the caller sends them after
    // this buffer. With a frame of 80 bytes and 4 stored, the buffer has 76: the header, then
    // zeros. The frame must exceed storedBytes by at least the header's size, or the copy below
    // would not fit.
    std::vector<char> bytes(header.requestBytes - storedBytes);
    std::memcpy(bytes.data(), &header, sizeof(header));
    return bytes;
}

class BarePeer final : public Peer {
  public:
    BarePeer(std::vector<unique_fd> sockets, BareWait wait)
        : mSockets(std::move(sockets)), mWait(wait) {}

    const char* name() const override {
        return mWait == BareWait::kSpinning ? "bare spinning" : "bare AF_UNIX";
    }

    Call ping() override {
        return answer(
                request(BareWork::kAnswer, frameBytes(WireWriter()), frameBytes(replyOpening()), 0),
                frameBytes(replyOpening()));
    }

    Call getVndData(const std::string& cmd, size_t answerBytes) override {
        auto call = getVndDataOnThreads(cmd, answerBytes, 1);
        return [call](std::string* error) { return call(0, error); };
    }

    Call updateProperty(const std::string& path, int32_t prop) override {
        // Only measured, never sent: the path adds to the request's length, and the server stores
        // under a name of its own.
        WireWriter payload;
        payload.writeString(path);
        payload.writeInt32(prop);
        WireWriter reply = replyOpening();
        reply.writeInt32(0);
        // The property goes last, as in the HAL's frame.
        std::vector<char> bytes =
                request(BareWork::kProperty, frameBytes(payload), frameBytes(reply), sizeof(prop));
        const char* raw = reinterpret_cast<const char*>(&prop);
        // These bytes bring the request up to the requestBytes its header announces; without them
        // the server would keep waiting for the rest.
        bytes.insert(bytes.end(), raw, raw + sizeof(prop));
        return answer(std::move(bytes), frameBytes(reply));
    }

    Call writeData(const std::string& path, const std::string& bytes) override {
        hidl_vec<uint8_t> data;
        // Borrows the caller's bytes instead of copying them. The cast is needed for the signature
        // only; the vector is just measured.
        data.setToExternal(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                           bytes.size());
        WireWriter payload;
        payload.writeString(path);
        payload.writeByteVector(data);
        payload.writeUint32(static_cast<uint32_t>(bytes.size()));
        WireWriter reply = replyOpening();
        reply.writeBool(true);
        const size_t replyBytes = frameBytes(reply);
        std::vector<char> opening =
                request(BareWork::kData, frameBytes(payload), replyBytes, bytes.size());
        // Sends the file's bytes straight from the caller's string, captured by reference, so they
        // are not copied into the request. The server sees one request, as a stream socket keeps
        // no boundary between the two sends.
        return [this, opening, &bytes, replyBytes](std::string* error) {
            const int fd = mSockets[0].get();
            char reply[kBareMaxReplyBytes];
            if (sendAll(fd, opening.data(), opening.size()) &&
                sendAll(fd, bytes.data(), bytes.size()) && receiveAll(fd, reply, replyBytes)) {
                // The server puts the result of its work into the first byte of the reply; the
                // others only fill it up to the HAL's size.
                return reply[0] == 1 || fail("the peer did not store the file", error);
            }
            return fail("the peer is gone", error);
        };
    }

    ThreadCall getVndDataOnThreads(const std::string& cmd, size_t answerBytes,
                                   size_t threads) override {
        WireWriter payload;
        payload.writeString(cmd);
        WireWriter reply = replyOpening();
        reply.writeInt32(static_cast<int32_t>(answerBytes));
        reply.writeString(std::string(answerBytes, 'v'));
        const size_t replyBytes = frameBytes(reply);
        std::vector<char> bytes = request(BareWork::kAnswer, frameBytes(payload), replyBytes, 0);
        // Each thread needs a socket of its own. This method has no error to return, so the
        // shortage is reported by every run of the returned call.
        if (threads > mSockets.size()) {
            return [](size_t, std::string* error) { return fail("too few sockets", error); };
        }
        return [this, bytes, replyBytes](size_t thread, std::string* error) {
            return roundTrip(thread, bytes, replyBytes, error);
        };
    }

  private:
    static bool fail(const char* why, std::string* error) {
        *error = std::string("bare socket: ") + why;
        return false;
    }

    Call answer(std::vector<char> bytes, size_t replyBytes) {
        return [this, bytes, replyBytes](std::string* error) {
            return roundTrip(0, bytes, replyBytes, error);
        };
    }

    // Sends one request and reads exactly one reply on the same socket. Two threads on one socket
    // could take each other's bytes, because nothing in a reply says which request it answers.
    // replyBytes must not exceed the 4096 bytes of the buffer.
    bool roundTrip(size_t socket, const std::vector<char>& bytes, size_t replyBytes,
                   std::string* error) {
        const int fd = mSockets[socket].get();
        char reply[kBareMaxReplyBytes];
        // Only small calls come here: the transport's client spins for their replies.
        const int64_t windowNs = mWait == BareWait::kSpinning ? kSpinReplyWindowNs : 0;
        if (sendAll(fd, bytes.data(), bytes.size()) &&
            receiveSpinning(fd, reply, replyBytes, windowNs)) {
            return reply[0] == 1 || fail("the peer failed the call", error);
        }
        return fail("the peer is gone", error);
    }

    std::vector<unique_fd> mSockets;
    const BareWait mWait;
};

}  // namespace

std::unique_ptr<Peer> makeBarePeer(const std::string& socketPath, size_t sockets, BareWait wait,
                                   std::string* error) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Equality is refused too, as the terminating null needs a place: an array of 108 bytes takes
    // a path of at most 107.
    if (socketPath.size() >= sizeof(address.sun_path)) {
        *error = "bare socket: the path is too long: " + socketPath;
        return nullptr;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Owns the sockets opened so far, so a later failure closes them on return.
    std::vector<unique_fd> connected;
    for (size_t i = 0; i < sockets; ++i) {
        unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.ok() ||
            connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            *error = "bare socket: connect " + socketPath + ": " + std::strerror(errno);
            return nullptr;
        }
        connected.push_back(std::move(fd));
    }
    return std::make_unique<BarePeer>(std::move(connected), wait);
}

}  // namespace zylvndhal::bench::peers
