// What every peer's server does for a call, the same as the service does:
// the same answers, and the same file-system calls for a file it stores.
//
// Thread-safety: all methods may be called from any thread; stores are made
// one at a time, as the service makes them under its lock.
#ifndef ZYLVNDHAL_BENCH_PEERS_PEERWORK_H
#define ZYLVNDHAL_BENCH_PEERS_PEERWORK_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "DirectWriter.h"

namespace zylvndhal::bench::peers {

class PeerWork {
  public:
    /**
     * @param storeRoot a directory on the file system the service stores to
     * @param dirName   this peer's directory below it (made when missing)
     * @param version   the service's version text, get_vnd_data's answer
     */
    PeerWork(const std::string& storeRoot, const std::string& dirName, std::string version);

    const std::string& version() const { return mVersion; }

    /** @return 0 when the one-character file was stored, -1 otherwise */
    int32_t updateProperty(const std::string& path, int32_t prop);

    /** @return true when size bytes (which must be length) were stored */
    bool writeData(const std::string& path, const void* data, size_t size, uint32_t length);

  private:
    bool store(const std::string& path, const void* data, size_t size);

    const std::string mVersion;
    std::mutex mLock;  // guards mWriter; held for one store
    DirectWriter mWriter;
};

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_PEERWORK_H
