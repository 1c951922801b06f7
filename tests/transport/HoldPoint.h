// A meeting point between processes of one sandbox, made of two files in a
// directory: the holder announces it has arrived and waits to be released.
#ifndef ZYL_TESTS_TRANSPORT_HOLDPOINT_H
#define ZYL_TESTS_TRANSPORT_HOLDPOINT_H

#include <string>

namespace zyltest {

class HoldPoint {
  public:
    explicit HoldPoint(std::string dir) : mDir(std::move(dir)) {}

    /** Holder side: marks arrival, then waits for release() (up to 30 s). */
    bool arriveAndWait() const;
    /** Waits until the holder has arrived (up to 10 s). */
    bool waitForArrival() const;
    void release() const;

  private:
    std::string mDir;
};

/** Waits until path exists; false after timeoutMs. */
bool waitForFile(const std::string& path, int timeoutMs);

}  // namespace zyltest

#endif  // ZYL_TESTS_TRANSPORT_HOLDPOINT_H
