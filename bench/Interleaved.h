// Side-by-side measurement: the HAL's path and its baseline run in the same
// process and the same minutes, round after round, each round timing every
// side once (in reversed or rotated order from round to round), so that a
// ratio is taken between figures measured moments apart, whatever the
// machine's load does over the run. Each side's batch is timed and its CPU
// time taken: this process's and that of the processes serving the side.
//
// Thread-safety: one comparison at a time; a side may start threads of its own.
#ifndef ZYLVNDHAL_BENCH_INTERLEAVED_H
#define ZYLVNDHAL_BENCH_INTERLEAVED_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace zylvndhal::bench {

/**
 * One side of a comparison: what it runs, and which other processes do its
 * work (a server), whose CPU time counts with this process's.
 */
class Side {
  public:
    /**
     * Runs count operations of the side.
     * @param seconds the time they took (a side may leave its set-up out, and
     *                then its CPU time too: UncountedCpu)
     * @param error   why an operation failed
     * @return false when one failed
     */
    using Run = std::function<bool(size_t count, double* seconds, std::string* error)>;

    template <typename F, typename = std::enable_if_t<
                                  !std::is_same_v<std::decay_t<F>, Side> &&
                                  std::is_invocable_r_v<bool, F&, size_t, double*, std::string*>>>
    Side(F run) : mRun(std::move(run)) {}

    /** This side with process server counted beside this process. */
    Side servedBy(pid_t server) const;
    /** This side with every child this process has running counted beside it. */
    Side servedByChildren() const;

    bool operator()(size_t count, double* seconds, std::string* error) const {
        return mRun(count, seconds, error);
    }

    const std::vector<pid_t>& servers() const { return mServers; }
    bool countsChildren() const { return mChildren; }

  private:
    Run mRun;
    std::vector<pid_t> mServers;
    bool mChildren = false;
};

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

/** A side's figures per operation, one a round. */
struct SideRounds {
    std::vector<double> seconds;
    /**
     * This process's CPU time and its servers', in seconds; NaN when one
     * could not be read.
     */
    std::vector<double> cpuSeconds;
};

/** Per side, its rounds. */
using RoundTimes = std::vector<SideRounds>;

/**
 * Runs one batch of count operations of side.
 * @param seconds    the time the side reports
 * @param cpuSeconds the CPU time of this process and the side's servers meanwhile (NaN: unknown)
 * @return false (with *error) when it failed
 */
bool runBatch(const Side& side, size_t count, double* seconds, double* cpuSeconds,
              std::string* error);

/**
 * Sizes each side's batch, then runs the rounds.
 * @param operationsPerCount how many operations one count of each side is (onThreads: threads)
 * @return false (with *error) when a side failed
 */
bool runInterleaved(const std::vector<Side>& sides, const std::vector<size_t>& operationsPerCount,
                    const RoundSettings& settings, RoundTimes* times, std::string* error);

/**
 * The median of values (the mean of the middle two for an even count); 0 when
 * empty, NaN when one is NaN.
 */
double median(std::vector<double> values);

/**
 * The median over the rounds of numerators[round] / denominators[round]
 * (NaN when a figure is).
 */
double medianOfRatios(const std::vector<double>& numerators,
                      const std::vector<double>& denominators);

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_INTERLEAVED_H
