#include "SpoolKeeper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace zylconformance {

SpoolKeeper::SpoolKeeper(std::string localPath)
    : mPath(std::move(localPath)), mDir(mPath.substr(0, mPath.rfind('/'))) {
    std::ifstream in(mPath, std::ios::binary);
    if (in) {
        mSaved = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

SpoolKeeper::~SpoolKeeper() {
    if (!mSaved) {
        if (unlink(mPath.c_str()) != 0 && errno != ENOENT) {
            ADD_FAILURE() << "cannot remove " << mPath << " again: " << std::strerror(errno);
        }
        return;
    }
    std::ofstream out(mPath, std::ios::binary | std::ios::trunc);
    out << *mSaved;
    out.close();
    if (!out) ADD_FAILURE() << "cannot put " << mPath << " back as it was";
}

bool SpoolKeeper::canRestore() const {
    return access(mDir.c_str(), W_OK | X_OK) == 0 && (!mSaved || access(mPath.c_str(), W_OK) == 0);
}

}  // namespace zylconformance
