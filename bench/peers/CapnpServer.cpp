// The Cap'n Proto peer's server: its RPC system on a Unix socket, one event
// loop, as Cap'n Proto serves.
#include <capnp/ez-rpc.h>
#include <kj/debug.h>

#include <cstdio>

#include "PeerServer.h"
#include "zylvndhal_peers.capnp.h"

namespace zylvndhal::bench::peers {
namespace {

using capnppeer::Vendor;

// Answers from the one event loop, so its methods run one at a time. Each finishes its work before
// returning READY_NOW, which means a slow write holds up the other connections too. mWork is
// borrowed and must outlive the server.
class VendorServer final : public Vendor::Server {
  public:
    explicit VendorServer(PeerWork* work) : mWork(work) {}

    kj::Promise<void> ping(PingContext) override { return kj::READY_NOW; }

    kj::Promise<void> getVndData(GetVndDataContext context) override {
        auto results = context.getResults();
        const std::string& version = mWork->version();
        results.setLen(static_cast<int32_t>(version.size()));
        results.setData(version);
        return kj::READY_NOW;
    }

    kj::Promise<void> updateProperty(UpdatePropertyContext context) override {
        auto params = context.getParams();
        const int32_t result =
                mWork->updateProperty(std::string(params.getPath().cStr()), params.getProp());
        context.getResults().setResult(result);
        return kj::READY_NOW;
    }

    kj::Promise<void> writeData(WriteDataContext context) override {
        auto params = context.getParams();
        capnp::Data::Reader data = params.getData();
        // data points into the request message, so the bytes must be stored before releaseParams
        // gives that message up.
        const bool stored = mWork->writeData(std::string(params.getPath().cStr()), data.begin(),
                                             data.size(), params.getLength());
        context.releaseParams();
        context.getResults().setResult(stored);
        return kj::READY_NOW;
    }

  private:
    PeerWork* mWork;
};

}  // namespace

int serveCapnp(const ServerPlace& place, PeerWork* work, const Ready& ready) {
    try {
        // The server takes ownership of the VendorServer, but not of work.
        capnp::EzRpcServer server(kj::heap<VendorServer>(work), "unix:" + place.socketPath);
        kj::WaitScope& waitScope = server.getWaitScope();
        // The port is known once the socket is bound, so waiting for it keeps ready() from being
        // reported too early.
        server.getPort().wait(waitScope);
        ready();
        // Keeps the loop turning without end. It is left by an exception, which is why the
        // function returns the failure code 1 afterwards.
        kj::NEVER_DONE.wait(waitScope);
    } catch (const kj::Exception& exception) {
        std::fprintf(stderr, "peer server: Cap'n Proto: %s\n", exception.getDescription().cStr());
    }
    return 1;
}

}  // namespace zylvndhal::bench::peers
