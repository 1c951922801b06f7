// The service's figures through debug(): after a known mix of calls every
// method's counts are exact, the caller is counted with the bytes it stored,
// the plain dump stays as it was, and the JSON object has its whole shape.
#include <cutils/native_handle.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "ServedService.h"
#include "ServiceLines.h"
#include "ServiceProcess.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::testing::HasSubstr;
using ::testing::Not;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using zyltest::ServiceProcess;
using Json = nlohmann::json;

// The start line of the service that found count entries left by an earlier run, to its figures.
std::string leftoversRemoved(size_t count) {
    // The byte and file figures stand behind the semicolon and are cut off, so the two zeros are
    // placeholders and match a start line with other figures.
    return zyltest::before(zyltest::formatted(texts::kLeftoversRemoved, count, 0ull, 0ull), ";");
}

// These names are also the keys under "methods" in the JSON. The number of entries is compared
// with the JSON's, so a method added to the interface's figures needs a line here too.
const char* const kMethods[] = {"update_vendor_dropbox",
                                "write_data_to_vendor_dropbox",
                                "configure",
                                "request_read",
                                "update_property",
                                "get_vnd_data",
                                "set_vnd_data"};

// One kind of call in the mix: which method, whether its answer is the
// failure answer, the bytes it sends and those it stores.
struct MixedCall {
    // The expected tallies are summed from these fields, so bytesIn and bytesStored must be worked
    // out by hand from the arguments that the call passes.
    const char* method;
    bool fails;
    size_t bytesIn;
    size_t bytesStored;
    std::function<bool(IZylvndhal&)> call;  // true when it answered as expected
};

// One hundred bytes, so the payload's share is easy to see in the sums.
const std::vector<uint8_t> kData(100, 'd');

// Bytes sent are the lengths of the strings and data plus four for an integer; a bool adds
// nothing. "/shared/1503/prop" has 17 characters and its value takes 4, which makes 21 sent while
// 1 byte is stored. Failed calls still count what they sent but store nothing. The list has ten
// entries and leaves out configure.
std::vector<MixedCall> mix() {
    return {
            {"update_vendor_dropbox", false, 15, 0,
             [](IZylvndhal& s) { return s.update_vendor_dropbox("/shared/1503/dd", true) == 0; }},
            {"update_vendor_dropbox", true, 11, 0,
             [](IZylvndhal& s) { return s.update_vendor_dropbox("/shared/../", true) == -1; }},
            {"write_data_to_vendor_dropbox", false, 14 + kData.size(), kData.size(),
             [](IZylvndhal& s) {
                 return s.write_data_to_vendor_dropbox("/shared/1503/f", kData, kData.size());
             }},
            {"write_data_to_vendor_dropbox", true, 14 + kData.size(), 0,
             [](IZylvndhal& s) {
                 // The length passed, 3, disagrees with the 100 bytes in the vector, and the
                 // expected answer is false.
                 return !s.write_data_to_vendor_dropbox("/shared/1503/f", kData, 3);
             }},
            {"update_property", false, 17 + 4, 1,
             [](IZylvndhal& s) { return s.update_property("/shared/1503/prop", 4) == 0; }},
            {"update_property", true, 17 + 4, 0,
             [](IZylvndhal& s) { return s.update_property("/shared/1503/prop", 12) == -1; }},
            {"get_vnd_data", false, 13, 0,
             [](IZylvndhal& s) {
                 // Starting from -1 makes the check fail if the callback never runs. The &&
                 // evaluates the call first, so len is read only after the callback had its chance
                 // to set it.
                 int32_t len = -1;
                 return s.get_vnd_data("ZYLTR_VERSION",
                                       [&len](int32_t l, const hidl_string&) { len = l; })
                                .isOk() &&
                        len > 0;
             }},
            {"set_vnd_data", false, 15 + 2, 0,
             [](IZylvndhal& s) { return s.set_vnd_data("startModuleCamp", "12") == 0; }},
            {"set_vnd_data", true, 15 + 2, 0,
             [](IZylvndhal& s) { return s.set_vnd_data("startModuleCamp", "1x") == -1; }},
            {"request_read", true, 14 + 4, 0,
             [](IZylvndhal& s) { return !s.request_read("/shared/1503/q", 10); }},
    };
}

// What debug() wrote for options, into a memory file.
std::string dumpOf(IZylvndhal& service, const std::vector<std::string>& options) {
    const int file = memfd_create("stats-dump", MFD_CLOEXEC);
    EXPECT_GE(file, 0);
    // Room for one descriptor and no integers; the descriptor is the memory file that debug()
    // writes to.
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = file;
    hidl_handle fd;
    // Without ownership the hidl_handle neither closes nor frees anything when it goes away, so
    // this function does both itself.
    fd.setTo(handle, /*shouldOwn=*/false);
    hidl_vec<hidl_string> args(options.size());
    for (size_t i = 0; i < options.size(); ++i) args[i] = options[i];
    EXPECT_TRUE(service.debug(fd, args).isOk());
    // This frees only the handle's own memory and leaves the descriptor open, so the text can
    // still be read back through file below.
    native_handle_delete(handle);
    // Seeking to the end gives the length. The writes have moved the file's offset, so pread names
    // offset 0 to read from the start.
    std::string text(static_cast<size_t>(lseek(file, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(file, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(file);
    return text;
}

class ServiceStatsTest : public zyltest::ServedServiceTest {
  protected:
    std::string dump(const std::vector<std::string>& options) { return dumpOf(*mProxy, options); }
};

TEST_F(ServiceStatsTest, EveryMethodsCountsAreExactAfterAThousandMixedCalls) {
    const std::vector<MixedCall> calls = mix();
    struct Expected {
        uint64_t calls = 0;
        uint64_t failures = 0;
        uint64_t bytes = 0;
    };
    std::map<std::string, Expected> expected;
    uint64_t stored = 0;
    for (int i = 0; i < 1000; ++i) {
        // With ten entries, 1000 rounds make each call 100 times. update_vendor_dropbox then has
        // 200 calls, 100 failures and 100 * (15 + 11) = 2600 bytes, and the caller has stored 100
        // * (100 + 1) = 10100 bytes.
        const MixedCall& call = calls[i % calls.size()];
        // A call with an unexpected answer would make the tallies below wrong, so the test stops
        // here and tells which round it was.
        ASSERT_TRUE(call.call(*mProxy)) << call.method << " at " << i;
        Expected& e = expected[call.method];
        ++e.calls;
        e.failures += call.fails ? 1 : 0;
        e.bytes += call.bytesIn;
        stored += call.bytesStored;
    }
    const Json figures = Json::parse(dump({"--stats", "--json"}));
    for (const char* method : kMethods) {
        SCOPED_TRACE(method);
        // Checked first because figures is const, and nlohmann's operator[] on a const object must
        // not be given a missing key.
        ASSERT_TRUE(figures["methods"].contains(method));
        const Json& m = figures["methods"][method];
        // For configure, which the mix leaves out, expected[method] creates an entry of zeros; the
        // service must therefore list a method nobody called, with zero counts.
        EXPECT_EQ(m["calls"], expected[method].calls);
        EXPECT_EQ(m["failures"], expected[method].failures);
        EXPECT_EQ(m["bytes"], expected[method].bytes);
        for (const char* p : {"p50", "p90", "p99", "max"}) {
            ASSERT_TRUE(m["latency_us"][p].is_number()) << p;
        }
        // A method without calls has no times to compare; its latency fields need only be numbers.
        if (expected[method].calls != 0) {
            EXPECT_GT(m["latency_us"]["max"], 0.0);
            EXPECT_LE(m["latency_us"]["p50"], m["latency_us"]["max"]);
        }
    }
    ASSERT_EQ(figures["callers"].size(), 1u);
    EXPECT_EQ(figures["callers"][0]["uid"], getuid());
    // Exactly 1000 also shows that the debug() request which fetched the figures is not counted as
    // a call.
    EXPECT_EQ(figures["callers"][0]["calls"], 1000u);
    EXPECT_EQ(figures["callers"][0]["bytes_stored"], stored);
    EXPECT_EQ(figures["transport"]["connections_open"], 1u);
    EXPECT_GE(figures["transport"]["budget_limit_bytes"], 1u);
    EXPECT_EQ(figures["dropbox"]["quota_bytes"], 0u);
    EXPECT_EQ(figures["queue"]["attached"], false);
}

TEST_F(ServiceStatsTest, JsonHasEveryPartAndThePlainDumpIsUnchanged) {
    const std::string plain = dump({});
    EXPECT_THAT(plain, Not(HasSubstr("calls")));
    const Json figures = Json::parse(dump({"--stats", "--json"}));
    for (const char* part : {"methods", "callers", "transport", "dropbox", "queue"}) {
        EXPECT_TRUE(figures.contains(part)) << part;
    }
    EXPECT_EQ(figures["methods"].size(), std::size(kMethods));
    for (const char* field :
         {"connections_open", "connections_peak", "refused_over_total", "refused_over_process",
          "refused_over_uid", "refused_over_rate", "frames_parked_now", "frames_parked",
          "replies_parked_now", "budget_held_bytes", "budget_peak_bytes", "budget_limit_bytes",
          "peers_cut_late"}) {
        EXPECT_TRUE(figures["transport"].contains(field)) << field;
    }
    for (const char* field :
         {"bytes", "files", "counted", "quota_bytes", "reserve_bytes", "free_bytes"}) {
        EXPECT_TRUE(figures["dropbox"].contains(field)) << field;
    }
    // The table comes after the whole plain dump's state part.
    const std::string table = dump({"--stats"});
    // The state part is what the plain dump holds before its version line. Searching backwards
    // from position 0 can match only at the start, so the next check means "the table begins with
    // this text".
    const std::string state = plain.substr(0, plain.find(texts::kDumpServiceVersion));
    EXPECT_EQ(table.rfind(state, 0), 0u) << table;
    EXPECT_THAT(table, HasSubstr("write_data_to_vendor_dropbox"));
    EXPECT_THAT(table, HasSubstr(texts::kCallersColumn));
    EXPECT_THAT(table, HasSubstr(texts::kDumpServiceVersion));
    // The transport's two lines, as the README shows them.
    // (sscanf, not std::regex: gcc 12's sanitizer build warns inside <regex>.)
    const size_t at = table.find("\ntransport: ");
    ASSERT_NE(at, std::string::npos) << table;
    unsigned long long open = 0, peak = 0, held = 0, heldPeak = 0, limit = 0, mappedPeak = 0;
    unsigned long long fdsHeld = 0, fdsLimit = 0;
    // sscanf sets this only if it gets as far as %n, and it does not count %n in its result. A
    // mismatch in the words after the eighth number would still return 8; only end staying at -1
    // gives it away.
    int end = -1;
    ASSERT_EQ(std::sscanf(table.c_str() + at,
                          "\ntransport: %llu connections open (peak %llu), refused 0 over the "
                          "total, 0 over a process, 0 over a uid, 0 over a uid's rate\n  frames "
                          "parked 0 now, 0 in "
                          "all; replies parked 0 now; budget %llu bytes held (peak %llu) of "
                          "%llu; memfds mapped 0 now (0 bytes, peak %llu); fds held by frames "
                          "%llu now of %llu; 0 peers cut late%n",
                          &open, &peak, &held, &heldPeak, &limit, &mappedPeak, &fdsHeld, &fdsLimit,
                          &end),
              8)
            << table;
    ASSERT_GT(end, 0) << table;
    // The character right after the matched text must end the line, so nothing may follow "cut
    // late".
    EXPECT_EQ(table[at + end], '\n') << table;
    // The text and the JSON come from two separate dumps, so only figures that hold still between
    // them are compared; held and peak amounts are read but not checked.
    EXPECT_EQ(open, figures["transport"]["connections_open"]);
    EXPECT_EQ(limit, figures["transport"]["budget_limit_bytes"]);
    EXPECT_EQ(fdsLimit, figures["transport"]["frame_fds_limit"]);
    const std::string help = dump({"--help"});
    EXPECT_EQ(help, texts::kDebugHelp);
    // Asking for JSON without --stats is refused, and the refusal must be the first line of the
    // answer.
    EXPECT_EQ(dump({"--json"}).rfind(std::string(texts::kInvalidOption) + "\n", 0), 0u);
}

// A member's name in a path: methods' and refusal reasons' names folded.
std::string folded(const std::string& parent, const std::string& key) {
    // The placeholder makes the paths independent of which methods or reasons turn up, so the
    // document needs one row for them and not one for each name. The parent arrives already
    // folded, which is why METHOD stands in the comparison below.
    if (parent == "methods" || parent == "refusals.by_method") return "METHOD";
    // Matches a parent by its ending, so "refusals.by_reason" and "refusals.by_uid[].by_reason"
    // are treated alike. The length is tested first because the subtraction on unsigned sizes
    // would wrap for a shorter parent.
    const std::string tally = "by_reason";
    if (parent == "refusals.by_method.METHOD" ||
        (parent.size() >= tally.size() &&
         parent.compare(parent.size() - tally.size(), tally.size(), tally) == 0)) {
        return "REASON";
    }
    return key;
}

// Every leaf of a JSON value as a path ("methods.METHOD.calls", "callers[].uid").
void leafPaths(const Json& value, const std::string& path, std::set<std::string>* paths) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            const std::string name = folded(path, key);
            // The top level has no parent, so its members get no leading dot.
            leafPaths(member, path.empty() ? name : path + "." + name, paths);
        }
    } else if (value.is_array()) {
        // The elements share one path, and the set merges what they have in common. An empty array
        // or object adds no path at all, so a field inside it is seen only when the service has
        // something to list.
        for (const Json& element : value) leafPaths(element, path + "[]", paths);
    } else {
        paths->insert(path);
    }
}

// The fields docs/cli.md lists between its markers, one table row each.
std::set<std::string> documentedPaths() {
    // A file that cannot be opened yields no lines and so an empty set, which the test catches
    // before it compares anything.
    std::ifstream doc(ZYL_CLI_DOC);
    std::set<std::string> paths;
    bool inside = false;
    for (std::string line; std::getline(doc, line);) {
        // The marker lines may switch the state before the row check, since they do not begin like
        // a table row and are skipped by it.
        if (line.find("<!-- stats-json-fields -->") != std::string::npos) inside = true;
        if (line.find("<!-- end stats-json-fields -->") != std::string::npos) inside = false;
        if (!inside || line.rfind("| `", 0) != 0) continue;
        // The prefix of a row is three characters long, so the name starts at index 3. For "|
        // `schema` |" the closing backtick is at 9, and substr(3, 6) gives "schema".
        const size_t end = line.find('`', 3);
        if (end != std::string::npos) paths.insert(line.substr(3, end - 3));
    }
    return paths;
}

void callEveryMethodOnce(IZylvndhal& service) {
    // Goes through mix(), so a method with both a good and a failing entry is called twice and
    // configure not at all. A failed ASSERT returns only from this function; the calling test
    // carries on.
    for (const MixedCall& call : mix()) ASSERT_TRUE(call.call(service)) << call.method;
}

TEST_F(ServiceStatsTest, EveryJsonFieldIsDocumentedAndEveryDocumentedFieldIsThere) {
    // The calls come first so that the lists of callers and refusals have entries; left empty,
    // their documented fields would seem to be missing from the JSON.
    callEveryMethodOnce(*mProxy);
    const Json figures = Json::parse(dump({"--stats", "--json"}));
    EXPECT_EQ(figures["schema"], 1u);
    std::set<std::string> seen;
    leafPaths(figures, "", &seen);
    const std::set<std::string> documented = documentedPaths();
    ASSERT_FALSE(documented.empty()) << "no fields between the markers in " << ZYL_CLI_DOC;
    // The sets are compared in both directions, so a new field without a row and a row whose field
    // is gone each fail with their own message.
    for (const std::string& path : seen) {
        EXPECT_EQ(documented.count(path), 1u) << path << " is not in " << ZYL_CLI_DOC;
    }
    for (const std::string& path : documented) {
        EXPECT_EQ(seen.count(path), 1u) << path << " is documented but not in the JSON";
    }
}

// The reference parser takes the OpenMetrics text, and its method counts
// are those of the JSON.
TEST_F(ServiceStatsTest, OpenMetricsTextParsesWithEveryMethodsCounterAndHistogram) {
    callEveryMethodOnce(*mProxy);
    // The two dumps can be compared because no method is called between them, and asking for a
    // dump does not raise a method's count.
    const Json figures = Json::parse(dump({"--stats", "--json"}));
    const std::string text = dump({"--stats", "--openmetrics"});
    const std::string file = "/tmp/zylvndhal-openmetrics-test.txt";
    zyltest::writeFile(file, text);
    // The checker gets the file and then one name=count argument per method, and an exit status of
    // 0 means that it accepted them. The counts come from the JSON, which ties the two formats
    // together.
    std::string command = std::string("/usr/bin/python3 ") + ZYL_CHECK_OPENMETRICS + " " + file;
    for (const char* method : kMethods) {
        command += std::string(" ") + method + "=" +
                   std::to_string(figures["methods"][method]["calls"].get<uint64_t>());
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
    // OpenMetrics text must end with this marker, so finding it in the last six characters shows
    // that the dump was not cut short.
    EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
}

std::string readWhole(const std::string& path) {
    // A file that does not exist reads as an empty string, so waitForText() can begin polling
    // before the service has written it.
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The file's text once it holds needle, or as it is after 10 s.
std::string waitForText(const std::string& path, const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    // The file is read before the clock is looked at, so there is at least one read, and the
    // caller gets the latest text to show when the wait fails.
    while ((text = readWhole(path)).find(needle) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
}

// The service writes its metrics file at start and again every interval,
// whole each time (through a file renamed over it), with the calls made.
TEST(MetricsFileTest, IsWrittenAtStartAndKeptCurrent) {
    // These tests have no fixture, so each sets the directory itself, before it starts the
    // service.
    setenv("HIDL_SOCKET_DIR", "/tmp/hidl", 1);
    const std::string path = "/tmp/zylvndhal-metrics.prom";
    // A file left by an earlier run could already hold the expected line and satisfy the wait
    // before this service wrote anything.
    unlink(path.c_str());
    ServiceProcess service({"--metrics-file", path, "--metrics-interval", "1"});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
    // The newline belongs to the match: it keeps the count below from matching a longer number,
    // such as 1 within 10.
    const std::string none = "zylvndhal_method_calls_total{method=\"set_vnd_data\"} 0\n";
    EXPECT_THAT(waitForText(path, none), HasSubstr(none)) << service.err();
    sp<IZylvndhal> proxy = IZylvndhal::getService("default");
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(proxy->set_vnd_data("startModuleCamp", "12"), 0);
    const std::string one = "zylvndhal_method_calls_total{method=\"set_vnd_data\"} 1\n";
    // The file is rewritten once a second here, so the new count shows up well within the ten
    // seconds allowed.
    const std::string text = waitForText(path, one);
    EXPECT_THAT(text, HasSubstr(one));
    EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0) << "the temporary file stays behind";
}

TEST(MetricsFileTest, AFileThatCannotBeWrittenStopsTheStart) {
    setenv("HIDL_SOCKET_DIR", "/tmp/hidl", 1);
    ServiceProcess service({"--metrics-file", "/tmp/no-such-directory/metrics.prom"});
    const int status = service.wait();
    // Both parts are needed, since WEXITSTATUS means something only for a child that exited by
    // itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_THAT(service.err(),
                HasSubstr("metrics file: cannot open /tmp/no-such-directory/metrics.prom.tmp: No "
                          "such file or directory"));
}

// Files removed through the service that it never counted: the count would
// go below zero, so the service counts the tree again and the quota holds
// against what is really there.
TEST(ServiceRecountTest, ACountProvedWrongIsTakenAgain) {
    setenv("HIDL_SOCKET_DIR", "/tmp/hidl", 1);
    ServiceProcess service({"--dropbox-quota-mib", "1"});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
    // The start line carries the figures of the first count, so waiting for it makes sure that the
    // files made below come too late to be counted.
    ASSERT_TRUE(service.waitForErr(leftoversRemoved(0))) << service.err();
    sp<IZylvndhal> proxy = IZylvndhal::getService("default");
    ASSERT_NE(proxy, nullptr);
    const std::string outside = std::string(zyltest::kRoot) + "/shared/1503/outside";
    zyltest::makeDirs(outside);
    // Written straight to the disk and not through the service, so its count stays at 0 while 5000
    // bytes are really there.
    zyltest::writeFile(outside + "/f", std::string(5000, 'x'));
    // Passing false removes the directory. Taking 5000 uncounted bytes off a count of 0 is what
    // proves the count wrong and sets off the new one.
    ASSERT_EQ(proxy->update_vendor_dropbox("/shared/1503/outside", false), 0);
    EXPECT_TRUE(
            service.waitForErr(zyltest::formatted(texts::kRecounting, texts::kFilesChangedOutside)))
            << service.err();
    EXPECT_TRUE(service.waitForErr(zyltest::formatted(texts::kCountedAgain, 0ull, 0ull)))
            << service.err();
    // Exactly 1048576 bytes, the whole quota, so this write just fits and the 100 bytes after it
    // must be refused. A count that was still wrong could let the second write through or stop the
    // first.
    const std::vector<uint8_t> mebibyte(1 << 20, 'm');
    EXPECT_TRUE(proxy->write_data_to_vendor_dropbox("/shared/1503/m", mebibyte, mebibyte.size()));
    EXPECT_FALSE(proxy->write_data_to_vendor_dropbox("/shared/1503/n", kData, kData.size()));
}

// The root made after the service started: nothing counted until it is
// there ("not counted" and why), then the quota holds from the first write,
// and each refusal is counted with the text its client is told.
TEST(ServiceRecountTest, ARootMadeAfterTheStartIsCountedAndItsQuotaHolds) {
    setenv("HIDL_SOCKET_DIR", "/tmp/hidl", 1);
    // The root has to be gone before the service starts, so that its first count finds nothing to
    // read.
    ASSERT_EQ(system((std::string("rm -rf ") + zyltest::kRoot).c_str()), 0);
    ServiceProcess service({"--dropbox-quota-mib", "1"});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
    // The reason is left empty, so the match covers the text up to it whatever the system's error
    // message says.
    ASSERT_TRUE(
            service.waitForErr(zyltest::formatted(texts::kCannotCount, "/data/vendor/pomu", "")))
            << service.err();
    sp<IZylvndhal> proxy = IZylvndhal::getService("default");
    ASSERT_NE(proxy, nullptr);
    Json before = Json::parse(dumpOf(*proxy, {"--stats", "--json"}));
    EXPECT_EQ(before["dropbox"]["count"], texts::kNotCounted);
    EXPECT_EQ(before["dropbox"]["not_counted_reason"],
              "/data/vendor/pomu: No such file or directory");
    EXPECT_THAT(dumpOf(*proxy, {"--stats"}),
                HasSubstr("(" + std::string(texts::kNotCounted) +
                          ": /data/vendor/pomu: " + std::strerror(ENOENT) + ")"));

    // Made while the service runs; it has to notice the root by itself on the next write.
    zyltest::makeDirs(std::string(zyltest::kRoot) + "/shared/1503");
    // Well over the quota of 1048576 bytes, so even the first write into the empty root must be
    // refused.
    const std::vector<uint8_t> bytes(3000000, 'b');
    EXPECT_FALSE(proxy->write_data_to_vendor_dropbox("/shared/1503/one", bytes, bytes.size()));
    EXPECT_FALSE(proxy->write_data_to_vendor_dropbox("/shared/1503/two", bytes, bytes.size()));
    const Json after = Json::parse(dumpOf(*proxy, {"--stats", "--json"}));
    EXPECT_EQ(after["dropbox"]["count"], "counted");
    EXPECT_EQ(after["dropbox"]["counted"], true);
    const Json& refusals = after["refusals"];
    EXPECT_EQ(refusals["by_reason"]["quota"], 2u);
    EXPECT_EQ(refusals["by_method"]["write_data_to_vendor_dropbox"]["quota"], 2u);
    ASSERT_EQ(refusals["by_uid"].size(), 1u);
    EXPECT_EQ(refusals["by_uid"][0]["uid"], getuid());
    EXPECT_EQ(refusals["by_uid"][0]["by_reason"]["quota"], 2u);
    // Two refusals of the same uid leave a single entry here, while the counters above went up to
    // 2.
    ASSERT_EQ(refusals["latest"].size(), 1u);
    const Json& latest = refusals["latest"][0];
    EXPECT_EQ(latest["uid"], getuid());
    EXPECT_EQ(latest["method"], "write_data_to_vendor_dropbox");
    EXPECT_EQ(latest["reason"], "quota");
    // The amount in use reads "0 B" because neither refused write left anything behind that
    // counts.
    EXPECT_EQ(latest["text"], zyltest::formatted(texts::kQuotaRefusedText, "0 B", "1 MiB"));
    EXPECT_GT(latest["at_unix_ms"], 0);
}

// A name reserved for the service, through the transport: refused when made,
// named in the figures, and left alone by the next start.
TEST(ServiceRecountTest, AReservedNameIsRefusedAndTheRefusalNamed) {
    setenv("HIDL_SOCKET_DIR", "/tmp/hidl", 1);
    ServiceProcess service({});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
    sp<IZylvndhal> proxy = IZylvndhal::getService("default");
    ASSERT_NE(proxy, nullptr);
    const std::string hidden = "/shared/1503/.zylvndhal-0123456789abcdef";
    // Three different methods try a reserved name, two with a file's name and one with a
    // directory's. That gives 3 in the total by reason and 1 for update_property.
    EXPECT_FALSE(proxy->write_data_to_vendor_dropbox(hidden, kData, kData.size()));
    EXPECT_EQ(proxy->update_property(hidden, 1), -1);
    EXPECT_EQ(proxy->update_vendor_dropbox("/shared/1503/.zylvndhal-rm-4242", true), -1);
    // Checked on the disk as well, since a refusal in the answer alone would not show that nothing
    // was made.
    EXPECT_FALSE(zyltest::exists(std::string(zyltest::kRoot) + hidden));
    EXPECT_FALSE(zyltest::exists(std::string(zyltest::kRoot) + "/shared/1503/.zylvndhal-rm-4242"));
    const Json figures = Json::parse(dumpOf(*proxy, {"--stats", "--json"}));
    EXPECT_EQ(figures["refusals"]["by_reason"]["reserved_name"], 3u);
    EXPECT_EQ(figures["refusals"]["by_method"]["update_property"]["reserved_name"], 1u);
    ASSERT_EQ(figures["refusals"]["latest"].size(), 1u);
    // The single entry is that of the last call, so its text must name the directory from
    // update_vendor_dropbox and not the file tried before it.
    EXPECT_EQ(figures["refusals"]["latest"][0]["text"], texts::kReservedNameRefusedText +
                                                                std::string(".zylvndhal-rm-4242") +
                                                                texts::kReservedNameRefusedTextEnd);
    EXPECT_THAT(dumpOf(*proxy, {"--stats"}), HasSubstr("refusals: 3 (reserved_name 3)"));
}

// A root replaced behind the service's back holds other files than the ones
// counted: the service sees it at the next call and counts again.
TEST(ServiceRecountTest, AReplacedRootIsCountedAgain) {
    setenv("HIDL_SOCKET_DIR", "/tmp/hidl", 1);
    const std::string root = zyltest::kRoot;
    zyltest::makeDirs(root + "/shared/1503");
    // Present before the start, so the first count must report 7000 bytes in 1 file.
    zyltest::writeFile(root + "/shared/1503/f", std::string(7000, 'f'));
    ServiceProcess service({"--dropbox-quota-mib", "1"});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
    // Here the part behind the semicolon matters, the bytes and files counted; the number of
    // leftovers in front of it is cut off.
    ASSERT_TRUE(service.waitForErr(zyltest::after(
            zyltest::formatted(texts::kLeftoversRemoved, size_t{0}, 7000ull, 1ull), "; ")))
            << service.err();
    sp<IZylvndhal> proxy = IZylvndhal::getService("default");
    ASSERT_NE(proxy, nullptr);
    ASSERT_TRUE(proxy->write_data_to_vendor_dropbox("/shared/1503/g", kData, kData.size()));
    // Moving the old tree aside keeps it in existence, so the directory made next at the same path
    // is certain to be a different one. The move fails if a filled directory of the target name is
    // already there.
    ASSERT_EQ(std::rename(root.c_str(), (root + ".old").c_str()), 0);
    zyltest::makeDirs(root + "/shared/1503");
    // The first call after the swap must succeed, and it is also the one on which the service
    // notices the new root.
    EXPECT_TRUE(proxy->write_data_to_vendor_dropbox("/shared/1503/h", kData, kData.size()));
    EXPECT_TRUE(service.waitForErr(zyltest::formatted(texts::kRecounting, texts::kRootReplaced)))
            << service.err();
    // Only h, with its 100 bytes, lies in the new root. The 7000 bytes of f and the 100 of g went
    // away with the old one and must no longer count.
    EXPECT_TRUE(service.waitForErr(zyltest::formatted(texts::kCountedAgain, 100ull, 1ull)))
            << service.err();
}

}  // namespace
