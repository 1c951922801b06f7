#include "PeerWork.h"

#include <sys/stat.h>

namespace zylvndhal::bench::peers {
namespace {

// Makes the peer's directory below root (one that exists is fine) and
// answers root, for the writer that is made next.
std::string withPeerDirectory(const std::string& root, const std::string& dirName) {
    mkdir((root + "/" + dirName).c_str(), 0770);
    return root;
}

// The file's name in the peer's directory: the path's last part.
std::string leafOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PeerWork::PeerWork(const std::string& storeRoot, const std::string& dirName, std::string version)
    : mVersion(std::move(version)), mWriter(withPeerDirectory(storeRoot, dirName), dirName) {}

int32_t PeerWork::updateProperty(const std::string& path, int32_t prop) {
    if (prop < 0 || prop > 9) return -1;
    const char digit = static_cast<char>('0' + prop);
    return store(path, &digit, 1) ? 0 : -1;
}

bool PeerWork::writeData(const std::string& path, const void* data, size_t size, uint32_t length) {
    return size == length && size != 0 && store(path, data, size);
}

bool PeerWork::store(const std::string& path, const void* data, size_t size) {
    const std::string leaf = leafOf(path);
    if (leaf.empty()) return false;
    std::lock_guard<std::mutex> guard(mLock);
    return mWriter.write(leaf.c_str(), data, size, true);
}

}  // namespace zylvndhal::bench::peers
