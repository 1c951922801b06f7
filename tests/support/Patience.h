// How long a test waits for what should happen soon before it fails, and
// the wait itself. One value for every test: a slow or loaded machine
// scales it with ZYL_TEST_PATIENCE_SCALE (a positive number, e.g. 3); a
// passing test never waits for it to run out.
#ifndef ZYL_TESTS_PATIENCE_H
#define ZYL_TESTS_PATIENCE_H

#include <chrono>
#include <functional>

namespace zyltest {

/** 20 s, times $ZYL_TEST_PATIENCE_SCALE when that is a positive number. */
std::chrono::milliseconds patience();

/** How often eventually() looks again. */
inline constexpr std::chrono::milliseconds kPollInterval{5};

/**
 * Looks at condition until it holds, for up to within.
 * @return whether it held in time
 */
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds within = patience());

}  // namespace zyltest

#endif  // ZYL_TESTS_PATIENCE_H
