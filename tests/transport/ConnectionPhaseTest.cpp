// A connection's life as the serving threads lead it: every path they take
// is a list of allowed moves, and a move outside the list stops the process
// before two threads could share one connection.
#include <gtest/gtest.h>

#include <vector>

#include "server/ConnectionPhase.h"

namespace {

using Phase = ::android::hardware::details::ConnectionPhase::Phase;
using ::android::hardware::details::ConnectionPhase;

// One path of a connection: the moves leave out the phase a new ConnectionPhase starts in, and
// there must be at least one, as the test calls back() on them.
struct Life {
    const char* name;
    std::vector<Phase> moves;
};

// Replays the moves on a fresh phase. It returns only if each one was allowed, since a refused
// move ends the process inside moveTo.
ConnectionPhase after(const std::vector<Phase>& moves) {
    ConnectionPhase phase;
    for (Phase next : moves) phase.moveTo(next);
    return phase;
}

TEST(ConnectionPhaseTest, EveryPathOfTheServingLoopIsAllowed) {
    const std::vector<Life> lives = {
            {"served, back in the set",
             {Phase::kReceive, Phase::kServe, Phase::kReceive, Phase::kWatched}},
            {"lingered on and served again",
             {Phase::kReceive, Phase::kServe, Phase::kLinger, Phase::kServe, Phase::kLinger,
              Phase::kWatched}},
            {"reply taken late, then read on",
             {Phase::kReceive, Phase::kServe, Phase::kAwaitReply, Phase::kReceive, Phase::kServe}},
            {"parked, resumed",
             {Phase::kReceive, Phase::kParked, Phase::kWatched, Phase::kReceive}},
            {"parked while lingering",
             {Phase::kReceive, Phase::kServe, Phase::kLinger, Phase::kParked, Phase::kWatched}},
            {"budget back before it parked", {Phase::kReceive, Phase::kWatched}},
    };
    for (const Life& life : lives) {
        SCOPED_TRACE(life.name);
        // Only the last phase is compared, so {kReceive, kWatched} must end in kWatched. A refused
        // step on the way shows as the test process dying in after(), not as a failed expectation.
        EXPECT_EQ(after(life.moves).current(), life.moves.back());
    }
}

// The DeathTest suffix makes gtest run this suite ahead of the ordinary ones.
TEST(ConnectionPhaseDeathTest, AMoveOutsideTheListStops) {
    struct Wrong {
        const char* name;
        // Must itself be an allowed path; empty means the move is tried on a new phase.
        std::vector<Phase> before;
        Phase next;
    };
    const std::vector<Wrong> wrongs = {
            {"served while it waits in the set", {}, Phase::kServe},
            {"parked from the set, where no thread has it", {}, Phase::kParked},
            {"a parked frame served before it has budget",
             {Phase::kReceive, Phase::kParked},
             Phase::kServe},
            {"read before its reply was taken",
             {Phase::kReceive, Phase::kServe, Phase::kAwaitReply},
             Phase::kLinger},
            {"a reply waiting on a frame never served", {Phase::kReceive}, Phase::kAwaitReply},
            {"back in the set before its reply went",
             {Phase::kReceive, Phase::kServe},
             Phase::kWatched},
    };
    for (const Wrong& wrong : wrongs) {
        SCOPED_TRACE(wrong.name);
        // Replayed outside EXPECT_DEATH, so a refused move in the lead-up cannot pass for the
        // expected death.
        ConnectionPhase phase = after(wrong.before);
        // The move runs in a child process, so the loop goes on to the next case. The child's
        // stderr must match the text, so a death for another reason fails the test.
        EXPECT_DEATH(phase.moveTo(wrong.next), "connection moved from phase");
    }
}

}  // namespace
