#include "Capabilities.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zyltest {

// The child's exit status tells whether check held.
bool holdsWithoutCapabilities(std::initializer_list<int> dropped,
                              const std::function<bool()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capget, &header, caps) != 0) _exit(2);
        for (int cap : dropped) caps[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        if (syscall(SYS_capset, &header, caps) != 0) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace zyltest
