// Queue memory as a process maps it: the shared-memory queue's regions show
// in its maps as the queue's memory file.
#ifndef ZYL_TESTS_QUEUEMAPPINGS_H
#define ZYL_TESTS_QUEUEMAPPINGS_H

#include <sys/types.h>
#include <unistd.h>

namespace zyltest {

/** Mappings of queue memory in process pid (by default this one). */
int queueMappings(pid_t pid = getpid());

}  // namespace zyltest

#endif  // ZYL_TESTS_QUEUEMAPPINGS_H
