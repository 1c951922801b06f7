// The step a whole-file write failed at and the errno of the call that
// failed, as the storage component reports them (the component alone).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "FileSizeLimit.h"
#include "Files.h"
#include "OwnWriteContext.h"
#include "storage/DropboxOutputFile.h"
#include "storage/Status.h"

namespace {

using ::vendor::tevo::hardware::zylvndhal::storage::ConfinedPath;
using ::vendor::tevo::hardware::zylvndhal::storage::DropboxOutputFile;
using ::vendor::tevo::hardware::zylvndhal::storage::Refusal;
using ::vendor::tevo::hardware::zylvndhal::storage::Status;
using zyltest::kRoot;
using Doing = Status::Doing;

zyltest::OwnWriteContext gContext;
const std::string kDir = std::string(kRoot) + "/shared/1503";

// What stands in the dropbox before the open.
void nothing() {}
void directoryAtTarget() {
    zyltest::makeDirs(kDir + "/dir");
}
void fifoAtTarget() {
    ASSERT_EQ(mkfifo((kDir + "/fifo").c_str(), 0600), 0);
}
void linkOnTheWay() {
    zyltest::makeLink("/tmp", kDir + "/link");
}

struct OpenCase {
    const char* name;
    void (*prepare)();
    std::string path;
    Doing doing;
    int error;
};

// A link as the parent's last name fails as no directory (O_DIRECTORY with
// O_NOFOLLOW), deeper down as a loop: either way it is never followed.
const OpenCase kOpenCases[] = {
        {"missing parent", nothing, kDir + "/missing/file", Doing::kResolving, ENOENT},
        {"outside the root", nothing, "/data/vendor/elsewhere", Doing::kConfining, EACCES},
        {"a name that climbs out", nothing, kDir + "/../../../elsewhere", Doing::kResolving,
         EACCES},
        {"link on the way", linkOnTheWay, kDir + "/link/file", Doing::kResolving, ENOTDIR},
        {"directory at the target", directoryAtTarget, kDir + "/dir", Doing::kChecking, EISDIR},
        {"FIFO at the target", fifoAtTarget, kDir + "/fifo", Doing::kChecking, EINVAL},
        {"the root itself", nothing, kRoot, Doing::kChecking, EISDIR},
};

TEST(OutputFileStatusTest, AFailedOpenNamesItsStepAndErrno) {
    for (const OpenCase& c : kOpenCases) {
        c.prepare();
        DropboxOutputFile file(gContext.get());
        EXPECT_FALSE(file.open(ConfinedPath::fromAbsolute(c.path.c_str()))) << c.name;
        EXPECT_EQ(file.status().doing(), c.doing) << c.name << ": " << file.status().toString();
        EXPECT_EQ(file.status().error(), c.error) << c.name << ": " << file.status().toString();
        EXPECT_EQ(file.error(), c.error) << c.name;
    }
}

TEST(OutputFileStatusTest, AFailedWriteNamesTheWriteAndItsErrno) {
    DropboxOutputFile file(gContext.get());
    ASSERT_TRUE(file.open(ConfinedPath::fromAbsolute((kDir + "/big").c_str())));
    {
        zyltest::FileSizeLimit limit(4);
        EXPECT_FALSE(file.write("0123456789", 10));
    }
    EXPECT_EQ(file.status().doing(), Doing::kWriting);
    EXPECT_EQ(file.status().error(), EFBIG);
    EXPECT_EQ(file.status().toString(), "writing: File too large");
}

TEST(OutputFileStatusTest, ACommittedFileIsOk) {
    DropboxOutputFile file(gContext.get());
    ASSERT_TRUE(file.open(ConfinedPath::fromAbsolute((kDir + "/fine").c_str())));
    ASSERT_TRUE(file.write("x", 1));
    ASSERT_TRUE(file.commit());
    EXPECT_TRUE(file.status().isOk());
    EXPECT_EQ(file.status().toString(), "ok");
    EXPECT_EQ(zyltest::readFile(kDir + "/fine"), "x");
}

// A failure reads as one whatever errno it was given, and carries its reason.
TEST(OutputFileStatusTest, AFailureIsNeverOkAndNamesItsReason) {
    const struct {
        const char* name;
        Status status;
        int error;
        Refusal reason;
    } cases[] = {
            {"no errno given", Status::failure(Doing::kWriting, 0), EIO, Refusal::kIoError},
            {"full device", Status::failure(Doing::kWriting, ENOSPC), ENOSPC, Refusal::kNoSpace},
            {"disk quota", Status::failure(Doing::kSyncing, EDQUOT), EDQUOT, Refusal::kNoSpace},
            {"confinement", Status::failure(Doing::kConfining, EACCES), EACCES,
             Refusal::kConfinement},
            {"quota", Status::refused(Refusal::kQuota, Doing::kAdmitting, EDQUOT), EDQUOT,
             Refusal::kQuota},
            {"refusal without errno", Status::refused(Refusal::kShare, Doing::kAdmitting, 0), EIO,
             Refusal::kShare},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.status.isOk());
        EXPECT_FALSE(static_cast<bool>(c.status));
        EXPECT_EQ(c.status.error(), c.error);
        EXPECT_EQ(c.status.refusal(), c.reason);
        EXPECT_NE(c.status.toString(), "ok");
    }
    EXPECT_TRUE(Status::ok().isOk());
    EXPECT_EQ(Status::ok().refusal(), Refusal::kNone);
    EXPECT_EQ(Status::ok().error(), 0);
}

}  // namespace
