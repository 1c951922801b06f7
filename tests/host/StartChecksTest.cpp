// What the service says at start about the device's files it needs: one
// sentence per missing piece, nothing when all are there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Files.h"
#include "StartChecks.h"

namespace {

using ::testing::HasSubstr;
using ::vendor::tevo::hardware::zylvndhal::host::DeviceLayout;
using ::vendor::tevo::hardware::zylvndhal::host::missingPieces;

// The pieces that layout() names lie below this one directory, so a single removal clears what the
// case before left. The path is fixed, and cases that share it must run one after another.
constexpr char kBase[] = "/tmp/start-checks";

// The shared directory lies below the root and the version file beside it: a case that removes the
// root takes the shared directory along but leaves the version file.
DeviceLayout layout() {
    return {std::string(kBase) + "/pomu", std::string(kBase) + "/pomu/shared/1503",
            std::string(kBase) + "/ver_info.txt"};
}

// The whole layout in place; each case then takes one piece away.
void makeEverything() {
    zyltest::makeDirs(layout().sharedDirectory);
    zyltest::writeFile(layout().versionFile, "{}");
}

// An empty breakIt leaves the layout whole. Warnings are compared by position, so their order must
// be the one missingPieces() reports in.
struct LayoutCase {
    const char* name;
    std::function<void()> breakIt;
    std::vector<std::string> warnings;  // a part of each warning, in order
    bool needsFileModes = false;        // root passes over them
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class StartChecksTest : public testing::TestWithParam<LayoutCase> {
  protected:
    void SetUp() override {
        ASSERT_EQ(system((std::string("rm -rf ") + kBase).c_str()), 0);
        makeEverything();
    }
    // RootNotWritable leaves the root at 0555, and an ordinary user's rm -rf could not remove
    // entries from it at the next SetUp. The result is ignored because some cases leave no root.
    void TearDown() override { chmod(layout().dropboxRoot.c_str(), 0755); }
};

TEST_P(StartChecksTest, NamesEachMissingPieceOnce) {
    const LayoutCase& c = GetParam();
    if (c.needsFileModes && geteuid() == 0) GTEST_SKIP() << "root may write any directory";
    if (c.breakIt) c.breakIt();
    const std::vector<std::string> missing = missingPieces(layout());
    // Stops on a wrong count, as the loop indexes both lists with the same i.
    ASSERT_EQ(missing.size(), c.warnings.size()) << testing::PrintToString(missing);
    for (size_t i = 0; i < missing.size(); ++i) EXPECT_THAT(missing[i], HasSubstr(c.warnings[i]));
}

// Must stand before kLayouts, whose strings are built from it: globals of one file are initialized
// in the order of their definition.
const std::string kRoot = std::string(kBase) + "/pomu";

// Each expected text is only a part, so it can stop before what varies between runs, such as the
// uid. NothingThere lacks three pieces but expects two warnings, as the shared directory is
// covered by the root's.
const std::vector<LayoutCase> kLayouts = {
        {"Complete", nullptr, {}},
        {"NoRoot",
         [] { ASSERT_EQ(system(("rm -rf " + kRoot).c_str()), 0); },
         // The shared directory goes with it and is not named twice.
         {"dropbox root " + kRoot + ": No such file or directory; every dropbox call will fail"}},
        {"RootIsAFile",
         [] {
             ASSERT_EQ(system(("rm -rf " + kRoot).c_str()), 0);
             zyltest::writeFile(kRoot, "");
         },
         {"dropbox root " + kRoot + ": it is not a directory"}},
        {"RootNotWritable",
         [] { ASSERT_EQ(chmod(kRoot.c_str(), 0555), 0); },
         {"dropbox root " + kRoot +
          ": this process may not write it (Permission denied; the "
          "service runs as uid "},
         true},
        {"NoSharedDirectory",
         [] { ASSERT_EQ(system(("rm -rf " + kRoot + "/shared").c_str()), 0); },
         {"shared directory " + kRoot +
          "/shared/1503: No such file or directory; calls below it "
          "and the network statistics spool will fail"}},
        {"NoVersionFile",
         [] { ASSERT_EQ(unlink(layout().versionFile.c_str()), 0); },
         {"firmware version file " + layout().versionFile +
          ": No such file or directory; the build identity will report nothing"}},
        {"VersionFileIsADirectory",
         [] {
             // The file has to go first, since no directory can be made under a name in use.
             ASSERT_EQ(unlink(layout().versionFile.c_str()), 0);
             zyltest::makeDirs(layout().versionFile);
         },
         {"it is not a regular file"}},
        {"NothingThere",
         [] { ASSERT_EQ(system((std::string("rm -rf ") + kBase).c_str()), 0); },
         {"dropbox root ", "firmware version file "}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, StartChecksTest, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
