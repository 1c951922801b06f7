#include "Interleaved.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "ProcessCpu.h"

namespace zylvndhal::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The count whose batch takes about target seconds; it also warms the side up.
bool calibrate(const Side& side, double target, size_t* count, std::string* error) {
    size_t trial = 1;
    for (;;) {
        double seconds = 0;
        if (!side(trial, &seconds, error)) return false;
        // A quarter of the target is long enough to scale from. With a target of 10 ms and 1 µs
        // per operation, the trials double up to 4096 (about 4.1 ms), which scales to a count of
        // about 10000. The cap of 2^24 ends the doubling for operations too quick to measure.
        if (seconds >= target / 4 || trial >= (size_t{1} << 24)) {
            const double scaled =
                    std::ceil(static_cast<double>(trial) * target / std::max(seconds, 1e-9));
            *count = std::max<size_t>(1, static_cast<size_t>(scaled));
            return true;
        }
        trial *= 2;
    }
}

// The CPU time of a side's processes: this one and those that serve it.
struct CpuReading {
    std::vector<pid_t> servers;
    double seconds = 0;
};

double cpuOf(const std::vector<pid_t>& servers) {
    double total = ownCpuSeconds();
    for (pid_t server : servers) {
        const double seconds = processCpuSeconds(server);
        if (seconds < 0 || total < 0) return std::numeric_limits<double>::quiet_NaN();
        total += seconds;
    }
    return total < 0 ? std::numeric_limits<double>::quiet_NaN() : total;
}

CpuReading readCpu(const Side& side) {
    CpuReading reading;
    reading.servers = side.servers();
    if (side.countsChildren()) {
        for (pid_t child : liveChildren()) reading.servers.push_back(child);
    }
    reading.seconds = cpuOf(reading.servers);
    return reading;
}

double cpuSince(const CpuReading& start) {
    return cpuOf(start.servers) - start.seconds;
}

// With three sides, round 1 runs 1, 2, 0 when rotated and 2, 1, 0 when reversed.
size_t sideAt(RoundOrder order, size_t round, size_t step, size_t sides) {
    if (order == RoundOrder::kRotated) return (round + step) % sides;
    return round % 2 == 0 ? step : sides - 1 - step;
}

}  // namespace

Side Side::servedBy(pid_t server) const {
    Side served = *this;
    served.mServers.push_back(server);
    return served;
}

Side Side::servedByChildren() const {
    Side served = *this;
    served.mChildren = true;
    return served;
}

Side repeated(std::function<bool(std::string* error)> op) {
    return [op = std::move(op)](size_t count, double* seconds, std::string* error) {
        const auto start = Clock::now();
        for (size_t i = 0; i < count; ++i) {
            if (!op(error)) return false;
        }
        *seconds = secondsSince(start);
        return true;
    };
}

Side onThreads(size_t threads, std::function<bool(size_t thread, std::string* error)> op) {
    return [threads, op = std::move(op)](size_t count, double* seconds, std::string* error) {
        // The threads use these locals by reference, which holds because all of them are joined
        // before the lambda returns.
        std::mutex lock;
        std::condition_variable changed;
        size_t ready = 0;
        bool go = false;
        std::atomic<bool> failed{false};
        std::string firstError;
        std::vector<std::thread> running;
        for (size_t t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                {
                    std::unique_lock<std::mutex> guard(lock);
                    ++ready;
                    changed.notify_all();
                    // The wait releases the lock, so the other threads can report ready. Their
                    // notifications wake this one too, hence the test of go.
                    changed.wait(guard, [&] { return go; });
                }
                std::string why;
                for (size_t i = 0; i < count && !failed; ++i) {
                    if (!op(t, &why)) {
                        std::lock_guard<std::mutex> guard(lock);
                        // Only the first failure keeps its text; the other threads stop before
                        // their next operation.
                        if (!failed.exchange(true)) firstError = why;
                    }
                }
            });
        }
        Clock::time_point start;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return ready == threads; });
            go = true;
            // Taken while the lock is held, so no thread can begin its operations before the clock
            // starts.
            start = Clock::now();
            changed.notify_all();
        }
        for (std::thread& thread : running) thread.join();
        *seconds = secondsSince(start);
        if (failed) *error = firstError;
        return !failed;
    };
}

bool runBatch(const Side& side, size_t count, double* seconds, double* cpuSeconds,
              std::string* error) {
    const CpuReading cpu = readCpu(side);
    if (!side(count, seconds, error)) return false;
    *cpuSeconds = cpuSince(cpu);
    return true;
}

bool runInterleaved(const std::vector<Side>& sides, const std::vector<size_t>& operationsPerCount,
                    const RoundSettings& settings, RoundTimes* times, std::string* error) {
    std::vector<size_t> counts(sides.size(), 1);
    if (!settings.oneOperationPerBatch) {
        for (size_t s = 0; s < sides.size(); ++s) {
            if (!calibrate(sides[s], settings.secondsPerSide, &counts[s], error)) return false;
        }
    }
    times->assign(sides.size(), {});
    for (size_t round = 0; round < settings.rounds; ++round) {
        for (size_t step = 0; step < sides.size(); ++step) {
            const size_t s = sideAt(settings.order, round, step, sides.size());
            double seconds = 0;
            double cpuSeconds = 0;
            if (!runBatch(sides[s], counts[s], &seconds, &cpuSeconds, error)) return false;
            const double operations = static_cast<double>(counts[s] * operationsPerCount[s]);
            (*times)[s].seconds.push_back(seconds / operations);
            (*times)[s].cpuSeconds.push_back(cpuSeconds / operations);
        }
    }
    return true;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianOfRatios(const std::vector<double>& numerators,
                      const std::vector<double>& denominators) {
    std::vector<double> ratios;
    for (size_t round = 0; round < numerators.size() && round < denominators.size(); ++round) {
        ratios.push_back(numerators[round] / denominators[round]);
    }
    return median(ratios);
}

}  // namespace zylvndhal::bench
