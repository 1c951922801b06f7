/*
 * Calls a gRPC server through blocking stubs, with the request messages built when a Call is made
 * and reused on each run. A run adds just a fresh context and reply, so threads can share one stub
 * and one request without locking. Results are checked in two steps, first the transport status
 * and then the answer itself, and either one can turn the call into false with an error text.
 */
#include "GrpcPeer.h"

#include <grpcpp/grpcpp.h>

#include "GrpcProtocol.h"

namespace zylvndhal::bench::peers {
namespace {

// Always returns false, so that callers can set *error and give their result in one expression.
bool failed(const grpc::Status& status, const char* call, std::string* error) {
    *error = std::string("gRPC ") + call + ": " + status.error_message();
    return false;
}

class GrpcPeer final : public Peer {
  public:
    // The limits cover both directions of this channel. Creating a channel does not connect it, so
    // an unreachable server shows up as a failed status in the first call, not here.
    explicit GrpcPeer(const std::string& socketPath) {
        grpc::ChannelArguments arguments;
        arguments.SetMaxReceiveMessageSize(kGrpcMaxMessageBytes);
        arguments.SetMaxSendMessageSize(kGrpcMaxMessageBytes);
        mStub = Vendor::NewStub(grpc::CreateCustomChannel(
                "unix:" + socketPath, grpc::InsecureChannelCredentials(), arguments));
    }

    const char* name() const override { return "gRPC"; }

    Call ping() override {
        return [this](std::string* error) {
            // A ClientContext serves a single RPC, so it cannot be prepared once like the
            // requests.
            grpc::ClientContext context;
            Empty request, reply;
            const grpc::Status status = mStub->Ping(&context, request, &reply);
            return status.ok() || failed(status, "Ping", error);
        };
    }

    Call getVndData(const std::string& cmd, size_t answerBytes) override {
        // The single-thread call is the threaded one with index 0, which threadCall ignores.
        auto call = threadCall(cmd, answerBytes);
        return [call](std::string* error) { return call(0, error); };
    }

    Call updateProperty(const std::string& path, int32_t prop) override {
        Property request;
        request.set_path(path);
        request.set_prop(prop);
        return [this, request](std::string* error) {
            grpc::ClientContext context;
            Result reply;
            const grpc::Status status = mStub->UpdateProperty(&context, request, &reply);
            if (!status.ok()) return failed(status, "UpdateProperty", error);
            if (reply.result() == 0) return true;
            *error = "gRPC UpdateProperty: the peer did not store the file";
            return false;
        };
    }

    Call writeData(const std::string& path, const std::string& bytes) override {
        // The message holds its own copy of bytes. It is shared by pointer because a std::function
        // copies its captures when it is copied, and the payload would be duplicated each time.
        auto request = std::make_shared<Data>();
        request->set_path(path);
        request->set_data(bytes);
        request->set_length(static_cast<uint32_t>(bytes.size()));
        return [this, request](std::string* error) {
            grpc::ClientContext context;
            Stored reply;
            const grpc::Status status = mStub->WriteData(&context, *request, &reply);
            if (!status.ok()) return failed(status, "WriteData", error);
            if (reply.result()) return true;
            *error = "gRPC WriteData: the peer did not store the file";
            return false;
        };
    }

    ThreadCall getVndDataOnThreads(const std::string& cmd, size_t answerBytes, size_t) override {
        return threadCall(cmd, answerBytes);
    }

  private:
    // The lambda reads its captured request without changing it, and the context and reply are
    // locals, so many threads may run the same ThreadCall at once.
    ThreadCall threadCall(const std::string& cmd, size_t answerBytes) {
        Query request;
        request.set_cmd(cmd);
        return [this, request, answerBytes](size_t, std::string* error) {
            grpc::ClientContext context;
            VndData reply;
            const grpc::Status status = mStub->GetVndData(&context, request, &reply);
            if (!status.ok()) return failed(status, "GetVndData", error);
            // An OK status says that the RPC worked; an answer of the wrong length still counts as
            // a failure.
            if (reply.data().size() == answerBytes) return true;
            *error = "gRPC GetVndData: an answer of another length";
            return false;
        };
    }

    std::unique_ptr<Vendor::Stub> mStub;
};

}  // namespace

std::unique_ptr<Peer> makeGrpcPeer(const std::string& socketPath) {
    return std::make_unique<GrpcPeer>(socketPath);
}

}  // namespace zylvndhal::bench::peers
