// The gRPC peer's server: the synchronous server and its thread pool on a
// Unix socket.
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <memory>

#include "GrpcProtocol.h"
#include "PeerServer.h"

namespace zylvndhal::bench::peers {
namespace {

// Runs on the threads of gRPC's pool, so several methods may use mWork at the same moment. It
// keeps no state besides that borrowed pointer.
class VendorService final : public Vendor::Service {
  public:
    explicit VendorService(PeerWork* work) : mWork(work) {}

    grpc::Status Ping(grpc::ServerContext*, const Empty*, Empty*) override {
        return grpc::Status::OK;
    }

    grpc::Status GetVndData(grpc::ServerContext*, const Query*, VndData* reply) override {
        reply->set_len(static_cast<int32_t>(mWork->version().size()));
        reply->set_data(mWork->version());
        return grpc::Status::OK;
    }

    grpc::Status UpdateProperty(grpc::ServerContext*, const Property* request,
                                Result* reply) override {
        // The outcome of the work travels in the reply while the status stays OK. The client
        // therefore has to check the result as well as the status, and can tell a failed store
        // from a failed RPC.
        reply->set_result(mWork->updateProperty(request->path(), request->prop()));
        return grpc::Status::OK;
    }

    grpc::Status WriteData(grpc::ServerContext*, const Data* request, Stored* reply) override {
        const std::string& data = request->data();
        reply->set_result(
                mWork->writeData(request->path(), data.data(), data.size(), request->length()));
        return grpc::Status::OK;
    }

  private:
    PeerWork* mWork;
};

}  // namespace

int serveGrpc(const ServerPlace& place, PeerWork* work, const Ready& ready) {
    // Declared before the server, and so destroyed after it: RegisterService keeps a pointer to
    // the service and does not own it.
    VendorService service(work);
    grpc::ServerBuilder builder;
    builder.AddListeningPort("unix:" + place.socketPath, grpc::InsecureServerCredentials());
    builder.SetMaxReceiveMessageSize(kGrpcMaxMessageBytes);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    // BuildAndStart reports a failed start by returning null, not by throwing.
    if (server == nullptr) {
        std::fprintf(stderr, "peer server: gRPC cannot listen on %s\n", place.socketPath.c_str());
        return 1;
    }
    // The server already listens at this point, so clients may connect at once. Wait then blocks
    // for as long as the server runs.
    ready();
    server->Wait();
    return 0;
}

}  // namespace zylvndhal::bench::peers
