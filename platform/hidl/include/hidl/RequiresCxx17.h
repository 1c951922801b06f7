// Stops a build below C++17 with one message instead of many errors deep in
// the headers that need it. Every public header of the runtime, the queue
// and the interface includes this first.
#ifndef HIDL_REQUIRESCXX17_H
#define HIDL_REQUIRESCXX17_H

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "zylvndhal's headers need C++17 or later: compile with -std=c++17 (the zylvndhal CMake targets ask for it themselves; with pkg-config add it to your flags)"
// A missing include ends the compilation here, before the errors of the
// headers that follow.
#include <zylvndhal-stops-here-below-c++17>
#endif

#endif  // HIDL_REQUIRESCXX17_H
