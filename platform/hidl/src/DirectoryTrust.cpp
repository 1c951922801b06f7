// Which socket directories a client trusts: see ClientConnect.h.
#include <hidl/transport/ClientConnect.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "SocketTrust.h"

namespace android::hardware::details {

namespace {

std::string uidText(uid_t uid) {
    return "uid " + std::to_string(uid);
}

// The directories above path, "/" first; path must be absolute and resolved.
std::vector<std::string> parentsOf(const std::string& path) {
    // For "/data/vendor/sock" the result is "/", "/data", "/data/vendor". The path itself stays
    // out because no slash follows its last part.
    std::vector<std::string> parents{"/"};
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        parents.push_back(path.substr(0, slash));
    }
    // The root has nothing above it, so the "/" put in at the start is taken out again.
    if (path == "/") parents.clear();
    return parents;
}

// Why the chain above a directory another uid owns does not show that root
// made it; empty when it does.
std::string whyNotRootMade(const std::vector<DirectoryFacts>& above) {
    // Stops at the first parent that breaks the chain, from the root down. An empty list gives an
    // empty reason too, which the caller reads as a good chain, so the parents must have been
    // collected beforehand.
    for (const DirectoryFacts& parent : above) {
        if (parent.owner != 0) {
            return parent.path + " above it is owned by " + uidText(parent.owner) + ", not root";
        }
        if (othersMayWrite(parent.mode)) {
            return parent.path + " above it may be written by others (mode " +
                   octalMode(parent.mode) + ")";
        }
    }
    return "";
}

}  // namespace

// Collects the uids, besides root, that may own a socket directory: this process's effective uid
// and the one named by HIDL_SERVICE_UID. An unset or empty variable leaves service as it was; an
// unusable value is kept in badServiceUid for the error message and does not end the check.
TrustedOwners trustedOwners() {
    TrustedOwners owners;
    owners.self = geteuid();
    const char* named = std::getenv("HIDL_SERVICE_UID");
    if (named == nullptr || named[0] == '\0') return owners;
    char* end = nullptr;
    errno = 0;
    // strtoul() alone is too lenient: it skips leading blanks and accepts a sign, so "-1" would
    // wrap to a huge number. Hence the test that the first character is a digit. "1000" passes,
    // "12x" fails because end stops at the x, and an overflow shows in errno, which is why errno
    // was cleared first.
    const unsigned long uid = std::strtoul(named, &end, 10);
    // (uid_t)-1 names no one.
    if (named[0] < '0' || named[0] > '9' || *end != '\0' || errno != 0 ||
        uid >= static_cast<uid_t>(-1)) {
        owners.badServiceUid = named;
    } else {
        owners.service = static_cast<uid_t>(uid);
    }
    return owners;
}

// Decides from the given facts alone, without touching the filesystem. The order matters: file
// type and write permission are judged before ownership, so even a directory owned by root is
// refused when others may write it. A caller must fill above whenever dir belongs to a uid other
// than root, self or service.
DirectoryTrust judgeSocketDirectory(const DirectoryFacts& dir,
                                    const std::vector<DirectoryFacts>& above,
                                    const TrustedOwners& owners, std::string* why) {
    if (!S_ISDIR(dir.mode)) {
        *why = "unsafe socket directory " + dir.path + ": it is not a directory";
        return DirectoryTrust::kUnsafe;
    }
    // The sticky bit does not help: anyone may still put a socket under a
    // name the service has not bound yet.
    if (othersMayWrite(dir.mode)) {
        *why = "unsafe socket directory " + dir.path + ": group or others may write it (mode " +
               octalMode(dir.mode) + "), so anyone could put a socket in a service's place";
        return DirectoryTrust::kUnsafe;
    }
    if (dir.owner == 0 || dir.owner == owners.self || dir.owner == owners.service) {
        why->clear();
        return DirectoryTrust::kSafe;
    }
    // Another uid owns the directory. It is still accepted if each parent is owned by root and
    // closed to other writers, since then only root could have put the directory there.
    const std::string chain = whyNotRootMade(above);
    if (chain.empty()) {
        why->clear();
        return DirectoryTrust::kSafe;
    }
    *why = "untrusted socket directory " + dir.path + ": it is owned by " + uidText(dir.owner) +
           " (neither root, this process's " + uidText(owners.self) + " nor HIDL_SERVICE_UID" +
           (owners.service ? "=" + std::to_string(*owners.service) : std::string()) + ") and " +
           chain + ", so that user could have made it to pose as the service";
    if (!owners.badServiceUid.empty()) {
        *why += " (HIDL_SERVICE_UID \"" + owners.badServiceUid + "\" names no uid)";
    }
    return DirectoryTrust::kUntrusted;
}

// Gathers the facts for judgeSocketDirectory() and passes its verdict on. Failures to gather them
// get verdicts of their own: ENOENT on the directory is kMissing, EACCES or EPERM is kNoAccess,
// and others, such as ENOTDIR, are kUnknown.
DirectoryTrust checkSocketDirectory(const std::string& dir, std::string* why) {
    struct stat status = {};
    if (stat(dir.c_str(), &status) != 0) {
        const int errnum = errno;
        *why = "socket directory " + dir + ": " + std::strerror(errnum);
        if (errnum == ENOENT) return DirectoryTrust::kMissing;
        return errnum == EACCES || errnum == EPERM ? DirectoryTrust::kNoAccess
                                                   : DirectoryTrust::kUnknown;
    }
    const TrustedOwners owners = trustedOwners();
    std::vector<DirectoryFacts> above;
    const bool othersOwn =
            status.st_uid != 0 && status.st_uid != owners.self && status.st_uid != owners.service;
    // The parents count only for a directory with another owner, so the extra lookups are skipped
    // otherwise. A path that is no directory is refused before above is looked at.
    if (othersOwn && S_ISDIR(status.st_mode)) {
        char resolved[PATH_MAX];
        // stat() followed symbolic links, so the parents have to come from the resolved path;
        // those in the text of dir could belong to a different place.
        if (realpath(dir.c_str(), resolved) == nullptr) {
            const int errnum = errno;
            *why = "socket directory " + dir + ": " + std::strerror(errnum);
            return DirectoryTrust::kUnknown;
        }
        for (const std::string& parent : parentsOf(resolved)) {
            struct stat parentStatus = {};
            if (stat(parent.c_str(), &parentStatus) != 0) {
                const int errnum = errno;
                *why = "socket directory " + dir + ": " + parent + ": " + std::strerror(errnum);
                return DirectoryTrust::kUnknown;
            }
            above.push_back({parent, parentStatus.st_uid, parentStatus.st_mode});
        }
    }
    // Uses the same stat result that decided whether to collect parents, so owner and above match.
    return judgeSocketDirectory({dir, status.st_uid, status.st_mode}, above, owners, why);
}

}  // namespace android::hardware::details
