// Side-by-side measurement: the HAL's path and its baseline run in the same
// process and the same minutes, round after round, each round timing every
// side once (in reversed or rotated order from round to round), so that a ratio is taken
// between figures measured moments apart, whatever the machine's load does
// over the run.
//
// Thread-safety: one comparison at a time; a side may start threads of its own.
#ifndef ZYLVNDHAL_BENCH_INTERLEAVED_H
#define ZYLVNDHAL_BENCH_INTERLEAVED_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zylvndhal::bench {

/**
 * Runs count operations of one side.
 * @param seconds the time they took (a side may leave its set-up out)
 * @param error   why an operation failed
 * @return false when one failed
 */
using Side = std::function<bool(size_t count, double* seconds, std::string* error)>;

/** A side that repeats op count times and is timed as a whole. */
Side repeated(std::function<bool(std::string* error)> op);

/**
 * A side that runs op count times on each of threads threads at once, timed
 * from the moment all threads are ready until the last one is done; its
 * operations are threads x count.
 */
Side onThreads(size_t threads, std::function<bool(size_t thread, std::string* error)> op);

/** How the order of the sides changes from one round to the next. */
enum class RoundOrder {
    /** As given in even rounds, reversed in odd ones (enough for two sides). */
    kReversedEveryOther,
    /** Round r starts with side r (mod the count): each side takes each place as often. */
    kRotated,
};

struct RoundSettings {
    size_t rounds = 31;
    RoundOrder order = RoundOrder::kReversedEveryOther;
    /** Each side's batch is sized to take about this long... */
    double secondsPerSide = 0.01;
    /** ...unless each batch is one operation (for operations that take long). */
    bool oneOperationPerBatch = false;
};

/** Per side, its time per operation in each round. */
using RoundTimes = std::vector<std::vector<double>>;

/**
 * Sizes each side's batch, then runs the rounds.
 * @param operationsPerCount how many operations one count of each side is (onThreads: threads)
 * @return false (with *error) when a side failed
 */
bool runInterleaved(const std::vector<Side>& sides, const std::vector<size_t>& operationsPerCount,
                    const RoundSettings& settings, RoundTimes* times, std::string* error);

/** The median of values (the mean of the middle two for an even count); 0 when empty. */
double median(std::vector<double> values);

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_INTERLEAVED_H
