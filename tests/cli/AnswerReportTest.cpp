// What the tool makes of the service's answers: exit status 0 only for
// success, and a failure that names the method and what it answered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hidl/CallFailure.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "Files.h"
#include "MockZylvndhal.h"

namespace zyltest {
namespace {

using ::android::hardware::Status;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Service = android::sp<MockZylvndhal>;

// Plays the service's side of a get_vnd_data call: the results go through the callback, which has
// to run before the return, and Void() then says that the transport succeeded. The length is
// separate from the data, so that a case can answer -1 with empty text.
Return<void> report(IZylvndhal::get_vnd_data_cb cb, int32_t len, const std::string& data) {
    cb(len, data);
    return android::hardware::Void();
}

// One run of the tool against a mock. The exit status is 0 for success, 1 when the service
// answered with a failure and 3 when no answer came at all.
struct AnswerCase {
    std::string name;
    // The first word must be the command itself, since the expected prefix of stderr is built from
    // it; an option in front would break a row that expects a message.
    std::vector<std::string> args;
    // Sets the expectations on the row's own mock. It has to run before the tool does, as gMock
    // wants expectations in place before the first call.
    std::function<void(MockZylvndhal&)> expect;
    int status;
    std::string out;  // a line of stdout
    // Empty demands that stderr stays empty, whereas an empty out checks nothing, as every text
    // contains the empty one. A message does not imply a failure: FullDevicePathRemovesNothing
    // exits with 0 and still prints a note.
    std::string err;  // part of the failure line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class AnswerReportTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerReportTest, ExitStatusAndMessage) {
    const AnswerCase& c = GetParam();
    // A new mock for each row, so no expectation carries over. gMock verifies it on destruction,
    // which turns a call that never came into a failure.
    auto service = Service(new MockZylvndhal);
    c.expect(*service);
    const CliResult result = runCli(service, c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.out));
    if (c.err.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_THAT(result.err, StartsWith("zylvndhal-cli: " + c.args[0] + ": "));
        EXPECT_THAT(result.err, HasSubstr(c.err));
    }
}

// WillOnce admits exactly one call, so each row also checks that the tool neither repeats its
// request nor leaves it out.
const std::vector<AnswerCase> kAnswers = {
        {"MkdirMade",
         {"mkdir", "/a"},
         [](MockZylvndhal& s) {
             // Making and removing a directory share this method; true makes, and rmtree below
             // sends false.
             EXPECT_CALL(s, update_vendor_dropbox(hidl_string("/a"), true))
                     .WillOnce([](auto, auto) { return Return<int32_t>(0); });
         },
         0,
         "update_vendor_dropbox(\"/a\", true) -> 0\n",
         ""},
        {"MkdirRefused",
         {"mkdir", "/no/parent"},
         [](MockZylvndhal& s) {
             EXPECT_CALL(s, update_vendor_dropbox(_, true)).WillOnce([](auto, auto) {
                 return Return<int32_t>(-1);
             });
         },
         1,
         "-> -1",
         "update_vendor_dropbox answered -1; the parent directory must exist"},
        {"FullDevicePathHint",
         {"mkdir", "/data/vendor/pomu/shared/1503/t"},
         [](MockZylvndhal& s) {
             // Cutting /data/vendor/pomu off the front leaves the suggested /shared/1503/t. The
             // hint follows directly after "answered -1; " and so takes the place of the advice
             // about the parent directory.
             EXPECT_CALL(s, update_vendor_dropbox(_, true)).WillOnce([](auto, auto) {
                 return Return<int32_t>(-1);
             });
         },
         1,
         "",
         "answered -1; paths are relative to /data/vendor/pomu; did you mean /shared/1503/t?"},
        {"FullDevicePathRemovesNothing",
         {"rmtree", "/data/vendor/pomu/shared/1503/t"},
         [](MockZylvndhal& s) {
             // The service answers 0 here, so only the note on stderr tells the user that the path
             // was probably not the one meant.
             EXPECT_CALL(s, update_vendor_dropbox(_, false)).WillOnce([](auto, auto) {
                 return Return<int32_t>(0);
             });
         },
         0,
         "-> 0",
         "note: paths are relative to /data/vendor/pomu; did you mean /shared/1503/t?"},
        {"RootItselfSpeltFromTheDevice",
         {"setprop", "/data/vendor/pomu", "1"},
         [](MockZylvndhal& s) {
             // With the whole prefix cut off nothing remains, and the hint has to say "/" instead
             // of an empty path.
             EXPECT_CALL(s, update_property(_, 1)).WillOnce([](auto, auto) {
                 return Return<int32_t>(-1);
             });
         },
         1,
         "",
         "did you mean /?"},
        {"LookalikeOfTheRootIsNoHint",
         {"mkdir", "/data/vendor/pomuch/x"},
         [](MockZylvndhal& s) {
             // The path starts with the same characters, but "pomuch" is another directory: the
             // prefix counts only where a path component ends. The usual advice must come instead.
             EXPECT_CALL(s, update_vendor_dropbox(_, true)).WillOnce([](auto, auto) {
                 return Return<int32_t>(-1);
             });
         },
         1,
         "",
         "answered -1; the parent directory must exist"},
        {"Setprop",
         {"setprop", "/p", "9"},
         [](MockZylvndhal& s) {
             EXPECT_CALL(s, update_property(hidl_string("/p"), 9)).WillOnce([](auto, auto) {
                 return Return<int32_t>(0);
             });
         },
         0,
         "update_property(\"/p\", 9) -> 0",
         ""},
        {"BuildId",
         {"build-id"},
         [](MockZylvndhal& s) {
             // The length is that of the text, six bytes for "a||b|c", and the separators reach
             // the output unchanged.
             EXPECT_CALL(s, get_vnd_data(hidl_string("BUILDID"), _)).WillOnce([](auto, auto cb) {
                 return report(cb, 6, "a||b|c");
             });
         },
         0,
         "get_vnd_data(\"BUILDID\") -> len=6 data=\"a||b|c\"",
         ""},
        {"BuildIdMissing",
         {"build-id"},
         [](MockZylvndhal& s) {
             // The transport succeeds here; the negative length alone makes the tool exit with 1.
             EXPECT_CALL(s, get_vnd_data(_, _)).WillOnce([](auto, auto cb) {
                 return report(cb, -1, "");
             });
         },
         1,
         "",
         "get_vnd_data answered len=-1 data=\"\"; nothing reported"},
        {"StatusQuery",
         {"status", "007"},
         [](MockZylvndhal& s) {
             // The module number travels as typed: "007" keeps its zeros, since the tool forwards
             // the text and leaves its reading to the service.
             EXPECT_CALL(s, get_vnd_data(hidl_string("status;007"), _)).WillOnce([](auto, auto cb) {
                 return report(cb, 7, "running");
             });
         },
         0,
         "data=\"running\"",
         ""},
        {"StatusRefused",
         {"status", "3"},
         [](MockZylvndhal& s) {
             // The length is positive, 14 for "invalid module", so the tool has to recognise the
             // refusal by its text.
             EXPECT_CALL(s, get_vnd_data(_, _)).WillOnce([](auto, auto cb) {
                 return report(cb, 14, "invalid module");
             });
         },
         1,
         "",
         "get_vnd_data answered len=14 data=\"invalid module\""},
        {"CampaignJoinsItsFields",
         {"camp-start", "SN-1", "gps", "wifi"},
         [](MockZylvndhal& s) {
             // The serial is set off by a semicolon and the collectors are joined by commas, the
             // form that the campaign component splits again.
             EXPECT_CALL(s, set_vnd_data(hidl_string("startCamp"), hidl_string("SN-1;gps,wifi")))
                     .WillOnce([](auto, auto) { return Return<int32_t>(0); });
         },
         0,
         "set_vnd_data(\"startCamp\", \"SN-1;gps,wifi\") -> 0",
         ""},
        {"ModuleRefused",
         {"module-stop", "12"},
         [](MockZylvndhal& s) {
             EXPECT_CALL(s, set_vnd_data(hidl_string("stopModuleCamp"), hidl_string("12")))
                     .WillOnce([](auto, auto) { return Return<int32_t>(-1); });
         },
         1,
         "",
         "set_vnd_data answered -1"},
        {"RawSetWithoutParam",
         {"set-vnd-data", "whatever"},
         [](MockZylvndhal& s) {
             // A missing parameter is sent as empty text; the call is still made.
             EXPECT_CALL(s, set_vnd_data(hidl_string("whatever"), hidl_string("")))
                     .WillOnce([](auto, auto) { return Return<int32_t>(0); });
         },
         0,
         "-> 0",
         ""},
        {"DeadService",
         {"mkdir", "/a"},
         [](MockZylvndhal& s) {
             EXPECT_CALL(s, update_vendor_dropbox(_, _)).WillOnce([](auto, auto) {
                 // A Return built from a Status carries a transport failure and no value. The
                 // expected output therefore ends right after the closing parenthesis, without
                 // "->".
                 return Return<int32_t>(Status::fromStatusT(android::DEAD_OBJECT));
             });
         },
         3,
         "update_vendor_dropbox(\"/a\", true)\n",
         "the service died during update_vendor_dropbox; the call got no answer"},
        {"RefusedByTheService",
         {"mkdir", "/a"},
         [](MockZylvndhal& s) {
             EXPECT_CALL(s, update_vendor_dropbox(_, _)).WillOnce([](auto, auto) {
                 // Also a failure without a value, but the message must pass on the service's
                 // reason and say that the call was not served, unlike the message for a dead
                 // service.
                 return Return<int32_t>(android::hardware::details::refusedStatus(
                         "64 connections from this process"));
             });
         },
         3,
         "update_vendor_dropbox(\"/a\", true)\n",
         "refused by the service: 64 connections from this process; update_vendor_dropbox was not "
         "served"},
        {"OtherTransportFailure",
         {"mkdir", "/a"},
         [](MockZylvndhal& s) {
             EXPECT_CALL(s, update_vendor_dropbox(_, _)).WillOnce([](auto, auto) {
                 // Stands for any failure that is neither a dead service nor a refusal. The
                 // expected text stops after "transport: ", which leaves the wording of the status
                 // open.
                 return Return<int32_t>(Status::fromStatusT(android::BAD_VALUE, "malformed"));
             });
         },
         3,
         "update_vendor_dropbox(\"/a\", true)\n",
         "update_vendor_dropbox failed in the transport: "},
        {"DebugDump",
         {"debug", "--", "--help"},
         [](MockZylvndhal& s) {
             // The first "--" ends the tool's own options and is not sent, so the service gets
             // "--help" alone and the tool does not print its own help.
             EXPECT_CALL(s, debug(_, hidl_vec<hidl_string>{"--help"}))
                     .WillOnce([](const hidl_handle& fd, auto) {
                         const std::string text = "usage: dump\n";
                         // The dump goes through the descriptor in the handle, not through a
                         // return value; the tool has to carry these 12 bytes to its stdout.
                         EXPECT_EQ(write(fd->data[0], text.data(), text.size()),
                                   static_cast<ssize_t>(text.size()));
                         return android::hardware::Void();
                     });
         },
         0,
         "usage: dump\n",
         ""},
};

// The generator's result becomes part of the test name, so the row names must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, AnswerReportTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return info.param.name; });

TEST(AnswerReportTest, NoServiceExitsThree) {
    // A null service stands for one that was not found; it ends with 3, like a call that got no
    // answer.
    const CliResult result = runCli(nullptr, {"ping"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "zylvndhal-cli: ping: no service for the test\n");
}

// Three runs share one mock that expects a single call, so the empty and the missing file must be
// turned down before anything is sent. Those two exit with 2, the service's refusal with 1.
TEST(AnswerReportTest, WriteSendsTheFileAndRefusesWhatItCannotCarry) {
    // The length is given because the text holds a zero byte; without it the string would end
    // after "ab" and the test would not notice a payload cut short there.
    writeFile("/tmp/payload", std::string("ab\0c", 4));
    writeFile("/tmp/empty", "");
    auto service = Service(new MockZylvndhal);
    EXPECT_CALL(*service, write_data_to_vendor_dropbox(hidl_string("/x"), _, 4u))
            .WillOnce([](auto, const hidl_vec<uint8_t>& data, auto) {
                EXPECT_EQ(std::string(data.begin(), data.end()), std::string("ab\0c", 4));
                return Return<bool>(false);
            });
    const CliResult refused = runCli(service, {"write", "/x", "/tmp/payload"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("write_data_to_vendor_dropbox answered false; its "
                                       "directory must exist and the path must not name a "
                                       "directory; or the file system is full"));

    const CliResult empty = runCli(service, {"write", "/x", "/tmp/empty"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_THAT(empty.err, HasSubstr("/tmp/empty is empty"));

    const CliResult missing = runCli(service, {"write", "/x", "/tmp/nothing-here"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("cannot open /tmp/nothing-here: No such file"));
}

TEST(AnswerReportTest, NetStatsSendsTheLengthInFrontOfThePayload) {
    // 258 is 0x0102, so the four length bytes are 0, 0, 1, 2. Two different non-zero bytes show
    // the order, highest first, which a length such as 1 with its bytes swapped in pairs could
    // hide.
    writeFile("/tmp/stats", std::string(258, 'x'));
    auto service = Service(new MockZylvndhal);
    EXPECT_CALL(*service, set_vnd_data(hidl_string("ZYLNETSTATS"), _))
            .WillOnce([](auto, const hidl_string& param) {
                // The prefix starts with zero bytes and needs its explicit length. The comparison
                // covers all 262 bytes, so a parameter cut at the first zero would fail.
                EXPECT_EQ(std::string(param),
                          std::string("\0\0\x01\x02", 4) + std::string(258, 'x'));
                return Return<int32_t>(-1);
            });
    const CliResult result = runCli(service, {"netstats", "/tmp/stats"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("set_vnd_data answered -1; the spool directory "
                                      "/data/vendor/pomu/shared/1503 must exist"));
}

TEST(AnswerReportTest, JsonCarriesEveryCallAndAnswer) {
    auto service = Service(new MockZylvndhal);
    EXPECT_CALL(*service, get_vnd_data(_, _)).WillOnce([](auto, auto cb) {
        // 0xff cannot occur in UTF-8, while 0x01 is a valid control character and must survive.
        // The reported length stays 3, although the replaced text is five bytes long.
        return report(cb, 3, std::string("v\xff\x01", 3));
    });
    const CliResult result = runCli(service, {"version", "--json"});
    ASSERT_EQ(result.status, 0);
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["ok"], true);
    EXPECT_EQ(json["exit_status"], 0);
    // ASSERT, because indexing a const JSON array beyond its end is undefined; the checks below
    // need the element to exist.
    ASSERT_EQ(json["calls"].size(), 1u);
    EXPECT_EQ(json["calls"][0]["method"], "get_vnd_data");
    EXPECT_EQ(json["calls"][0]["arguments"]["cmd"], "ZYLTR_VERSION");
    EXPECT_EQ(json["calls"][0]["answer"]["len"], 3);
    // A byte that is no UTF-8 becomes U+FFFD instead of breaking the output.
    EXPECT_EQ(json["version"], "v\xef\xbf\xbd\x01");
}

}  // namespace
}  // namespace zyltest

namespace zyltest {
namespace {

// The first call succeeds and the second is refused, so the object must hold both, in the order
// made. Exactly two entries also show that the push stops at the refusal.
TEST(AnswerReportTest, JsonRefusalKeepsTheCallsAndNamesTheAnswer) {
    writeFile("/tmp/one", "1");
    auto service = Service(new MockZylvndhal);
    EXPECT_CALL(*service, configure(_)).WillOnce([](auto) { return Return<bool>(true); });
    EXPECT_CALL(*service, request_read(hidl_string("/x"), 1)).WillOnce([](auto, auto) {
        return Return<bool>(false);
    });
    // The option stands before the command here and after it in the test above; both places must
    // work.
    const CliResult result = runCli(service, {"--json", "push", "/x", "/tmp/one"});
    EXPECT_EQ(result.status, 1);
    // With --json the failure is told in the object's error field, so stderr stays empty even
    // though the exit status is 1.
    EXPECT_EQ(result.err, "");
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["exit_status"], 1);
    EXPECT_THAT(json["error"].get<std::string>(), HasSubstr("request_read answered false"));
    ASSERT_EQ(json["calls"].size(), 2u);
    EXPECT_EQ(json["calls"][0]["answer"], true);
    EXPECT_EQ(json["calls"][1]["arguments"]["count"], 1);
    EXPECT_EQ(json["calls"][1]["answer"], false);
}

}  // namespace
}  // namespace zyltest
