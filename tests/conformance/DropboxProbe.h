// The suite's one look at an instance's dropbox before the tests run: can a
// directory be made and removed below /shared/1503, and does this process
// see the service's files? The checks that need the dropbox are skipped
// where it cannot be used, and the run says why once, at its end.
//
// Thread-compatible: main() probes before the tests run; the tests only read.
#ifndef ZYL_CONFORMANCE_DROPBOXPROBE_H
#define ZYL_CONFORMANCE_DROPBOXPROBE_H

#include <map>
#include <string>

namespace zylconformance {

struct DropboxProbe {
    /** A directory could be made and removed below the shared directory. */
    bool usable = false;
    /** This process saw that directory too: it shares the service's files. */
    bool sharesFiles = false;
    /** Why the dropbox cannot be used, for a person; empty when it can. */
    std::string whyNot;
};

/** Makes and removes a directory of its own in the dropbox of instance. */
DropboxProbe probeDropbox(const std::string& instance);

/** The probes of the instances under test, by instance. */
std::map<std::string, DropboxProbe>& dropboxProbes();

/** A directory name unique across the processes and sandboxes that share one service. */
std::string ownDirectoryName();

}  // namespace zylconformance

#endif  // ZYL_CONFORMANCE_DROPBOXPROBE_H
