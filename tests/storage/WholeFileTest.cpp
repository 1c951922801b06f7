// Whole files from each of the four writers, on the kernel the machine has
// and on ones without openat2, O_TMPFILE or links of a descriptor
// (KernelFeatures): entries planted at the target, readers during writes,
// permission bits, failed writes and a replaced root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "DropboxWriters.h"
#include "FileCallLog.h"
#include "FileSizeLimit.h"
#include "Files.h"
#include "KernelFeatures.h"
#include "LogCapture.h"
#include "Patience.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using zyltest::E;
using zyltest::exists;
using zyltest::KernelFeatures;
using zyltest::LogCapture;
using zyltest::LogLine;
using zyltest::readFile;
using zyltest::temporaryNames;
using zyltest::writeFile;
using zyltest::Writer;
using zyltest::WriterKind;
using zyltest::Writers;
using Lines = std::vector<LogLine>;

const std::string kRootPath = zyltest::kRoot;
const std::string kDir = kRootPath + "/shared/1503";
// Outside the root but on its file system, so that a hard link can reach it.
const std::string kOutside = "/data/outside";
const std::string kPrecious = kOutside + "/precious";
const std::string kPreciousContent = "outside the dropbox";
// Only a hang guard: a call that does not block answers in milliseconds.
const auto kPatience = zyltest::patience();

// Uses lstat, so a planted symbolic link is described itself and not its target. A failure marks
// the test failed but does not stop it; the caller then gets a zeroed struct.
struct stat lstatOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
    return st;
}

// Clears whatever stands at path and accepts that nothing does. The ASSERTs leave only this
// helper: the calling test goes on with its next statement.
void removeEntry(const std::string& path) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // The result is ignored because an empty directory has no such file. Any other content
        // makes the rmdir below fail.
        std::remove((path + "/inside").c_str());
        ASSERT_EQ(rmdir(path.c_str()), 0) << path;
    } else {
        ASSERT_EQ(unlink(path.c_str()), 0) << path;
    }
}

// Content that fits a writer: a property is one digit.
std::string contentFor(const Writer& writer, const std::string& bytes, char digit) {
    // For a property bytes is dropped, so a test that needs two different contents must also pass
    // two different digits, as the reader test does with '1' and '2'.
    return writer.kind == WriterKind::kProperty ? std::string(1, digit) : bytes;
}

// Each test runs once per entry of kKernels. SetUp puts a file outside the root and TearDown
// checks it, so every test also proves that nothing wrote there and that no temporary name stayed
// in kDir.
class WholeFileTest : public ::testing::TestWithParam<KernelFeatures> {
  protected:
    void SetUp() override {
        zyltest::setKernelFeatures(GetParam());
        // A fixed mask makes the bits of a new file predictable: 0666 less 022 is the 0644 that
        // kModeCases expects.
        mUmask = umask(022);
        zyltest::makeDirs(kOutside);
        writeFile(kPrecious, kPreciousContent);
        mLog.clear();
    }

    void TearDown() override {
        EXPECT_EQ(readFile(kPrecious), kPreciousContent);
        EXPECT_EQ(temporaryNames(kDir), std::vector<std::string>{}) << "left behind";
        // The mask belongs to the whole process, so the one found in SetUp is put back.
        umask(mUmask);
        zyltest::setKernelFeatures(zyltest::kFullKernel);
    }

    Writers mWriters;
    LogCapture mLog;
    mode_t mUmask = 0;
};

// --- Entries planted at the target -------------------------------------

struct Planted {
    const char* name;
    // false when this runner may not make such an entry (a device node
    // needs CAP_MKNOD); the case is left out then.
    std::function<bool(const std::string& path)> plant;
    // A hard link is replaced by the new file; everything else is refused
    // and stays exactly as it was.
    bool replaced;
};

// Answers true even after a failure: the failure is already recorded by EXPECT_EQ, and false is
// kept for "this runner cannot make such an entry", which would leave the case out silently.
bool made(int result, const std::string& path) {
    EXPECT_EQ(result, 0) << path << ": " << std::strerror(errno);
    return true;
}

bool bindSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    made(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), path);
    // Closing the descriptor does not remove the name that bind made, so the socket entry stays at
    // path for the writer to meet.
    close(fd);
    return true;
}

const Planted kPlanted[] = {
        {"hard link to a file outside the root",
         [](const std::string& path) { return made(link(kPrecious.c_str(), path.c_str()), path); },
         true},
        {"FIFO", [](const std::string& path) { return made(mkfifo(path.c_str(), 0666), path); },
         false},
        {"socket", bindSocket, false},
        {"device node (the null device)",
         [](const std::string& path) {
             // Does not go through made(), since a refusal here is no test failure. The caller
             // prints errno as the reason for leaving the case out.
             return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         false},
        {"symbolic link to a file outside",
         [](const std::string& path) {
             return made(symlink(kPrecious.c_str(), path.c_str()), path);
         },
         false},
        {"symbolic link to nothing outside",
         [](const std::string& path) {
             return made(symlink((kOutside + "/missing").c_str(), path.c_str()), path);
         },
         false},
        {"directory",
         [](const std::string& path) {
             made(mkdir(path.c_str(), 0770), path);
             // removeEntry deletes exactly this name before its rmdir; under another name the
             // directory could not be cleared for the next case.
             writeFile(path + "/inside", "kept");
             return true;
         },
         false},
};

// Runs call on its own thread; a call that blocks fails the test, and a
// FIFO it waits on is opened from here so that the thread can end.
bool callWithoutBlocking(const std::string& path, const std::function<bool()>& call) {
    // The explicit launch policy matters: a deferred call would start only at get(), on this
    // thread, and wait_for would never report it ready.
    std::future<bool> answer = std::async(std::launch::async, call);
    if (answer.wait_for(kPatience) == std::future_status::ready) return answer.get();
    ADD_FAILURE() << "the call blocked on " << path;
    // On Linux, opening a FIFO for both reading and writing does not block, and it supplies the
    // missing other end to an open that waits for a reader or a writer. The descriptor is held
    // until the call has returned.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const bool answered = answer.get();
    if (fd >= 0) close(fd);
    return answered;
}

TEST_P(WholeFileTest, PlantedEntriesAreNeverWrittenThrough) {
    for (const Writer& writer : Writers::all()) {
        for (const Planted& planted : kPlanted) {
            SCOPED_TRACE(std::string(writer.name) + ", " + planted.name);
            // The entry from the case before may still stand, as refused ones do, and link, mkfifo
            // and the like fail on a name that exists.
            removeEntry(writer.file);
            if (!planted.plant(writer.file)) {
                std::cout << "left out: " << planted.name << " (" << std::strerror(errno) << ")\n";
                continue;
            }
            // Taken after planting and compared after the write: inode, mode and modification time
            // together show whether the entry was swapped, changed or written to.
            const struct stat before = lstatOf(writer.file);
            const std::string content = contentFor(writer, "new content", '5');
            // serviceLines() is compared as a whole below, so lines from earlier cases must be
            // gone first.
            mLog.clear();

            const bool stored = callWithoutBlocking(
                    writer.file, [&] { return mWriters.write(writer, content); });

            EXPECT_EQ(readFile(kPrecious), kPreciousContent);
            EXPECT_EQ(mWriters.queued(), 0u) << "queued bytes are consumed either way";
            const struct stat after = lstatOf(writer.file);
            if (planted.replaced) {
                EXPECT_TRUE(stored);
                EXPECT_EQ(readFile(writer.file), content);
                // A new inode shows that the name was given to another file, rather than the
                // shared one being truncated and rewritten in place.
                EXPECT_NE(after.st_ino, before.st_ino);
                // The planted link had raised the count to 2; back at 1, the target's name no
                // longer leads to the outside file.
                EXPECT_EQ(lstatOf(kPrecious).st_nlink, 1u);
            } else {
                EXPECT_FALSE(stored);
                EXPECT_EQ(mLog.serviceLines(), Writers::refusedLines(writer, content));
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
                EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            }
            // Opening the dangling link with O_CREAT and following it would have created this
            // file.
            EXPECT_FALSE(exists(kOutside + "/missing"));
        }
        // The directory is planted last and is refused, so it still stands here.
        removeEntry(writer.file);
    }
}

// --- Readers during writes --------------------------------------------

// Rereads path until stopped; counts what it read that was neither content.
class Rereader {
  public:
    Rereader(std::string path, std::string first, std::string second)
        : mPath(std::move(path)), mFirst(std::move(first)), mSecond(std::move(second)) {
        // Started in the constructor's body, once all members are built, because run() uses them
        // from its first step.
        mThread = std::thread([this] { run(); });
    }
    ~Rereader() { stop(); }

    // May be called more than once: the test stops the reader before it looks at the results, and
    // the destructor calls this again, when joinable() is false. An ASSERT that leaves the test
    // early still gets its thread joined.
    void stop() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
    }

    int reads() const { return mReads; }
    int others() const { return mOthers; }
    // Unlike the counters this string is not atomic, so it may be read only after stop() has
    // joined the thread.
    const std::string& firstOther() const { return mFirstOther; }

  private:
    void run() {
        while (!mStop) {
            std::string seen = readWhole();
            ++mReads;
            if (seen != mFirst && seen != mSecond) {
                // The old value is tested, so only the first stray content is kept while later
                // ones are just counted.
                if (mOthers++ == 0) {
                    // Shortened to keep the failure message readable: a stray content of 70000
                    // bytes appears as its first 40, then "... (70000 bytes)".
                    mFirstOther = seen.size() > 40 ? seen.substr(0, 40) + "..." : seen;
                    mFirstOther += " (" + std::to_string(seen.size()) + " bytes)";
                }
            }
        }
    }

    // The file as one open sees it; "<missing>" when it cannot be opened.
    std::string readWhole() {
        int fd = open(mPath.c_str(), O_RDONLY | O_CLOEXEC);
        // Matches neither expected content, so even a brief moment without a file at the name
        // counts as a failure.
        if (fd < 0) return "<missing>";
        std::string bytes;
        // The 70000 byte content needs at least five reads of this size, which leaves time for a
        // write to happen between them. A file rewritten in place would then show up as a mixture.
        char buffer[16384];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof(buffer))) > 0) bytes.append(buffer, got);
        close(fd);
        return bytes;
    }

    const std::string mPath;
    const std::string mFirst;
    const std::string mSecond;
    std::atomic<bool> mStop{false};
    std::atomic<int> mReads{0};
    std::atomic<int> mOthers{0};
    std::string mFirstOther;
    std::thread mThread;
};

// Repeats a run of 23 byte values, from 'a' to 'w' when first is 'a'. As 23 does not divide a
// block size such as 4096, data shifted by a block differs from what belongs there.
std::string patterned(size_t size, char first) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i % 23);
    return bytes;
}

TEST_P(WholeFileTest, ReaderSeesOnlyTheOldOrTheNewContent) {
    constexpr int kWrites = 1000;
    for (const Writer& writer : Writers::all()) {
        SCOPED_TRACE(writer.name);
        // The two contents differ in length as well as in bytes, so a new beginning with an old
        // tail, or a file cut short, equals neither.
        const std::string contents[] = {contentFor(writer, patterned(70000, 'a'), '1'),
                                        contentFor(writer, patterned(3000, 'n'), '2')};
        // Written before the reader starts, since the reader would otherwise count a missing file.
        ASSERT_TRUE(mWriters.write(writer, contents[0]));
        Rereader reader(writer.file, contents[0], contents[1]);
        int failed = 0;
        // Starts at 1 so that the first write already changes the content. Each later one changes
        // it again, and the last, 1000 % 2 = 0, leaves contents[0].
        for (int i = 1; i <= kWrites; ++i) {
            if (!mWriters.write(writer, contents[i % 2])) ++failed;
        }
        reader.stop();
        EXPECT_EQ(failed, 0);
        // Without this a reader that never got to run would pass the check on strays below.
        EXPECT_GT(reader.reads(), 0);
        EXPECT_EQ(reader.others(), 0)
                << "of " << reader.reads() << " reads, first " << reader.firstOther();
        EXPECT_EQ(readFile(writer.file), contents[kWrites % 2]);
    }
}

// --- Permission bits --------------------------------------------------

struct ModeCase {
    const char* name;
    int before;  // -1: no file before the write
    mode_t after;
};

// With the mask at 022, the 0777 case also shows that the mask is not applied to a replacement,
// which would give 0755. In the last case 07755 loses its upper bits and keeps 0755.
const ModeCase kModeCases[] = {
        {"new file: 0666 less the creation mask", -1, 0644},
        {"replaced file keeps 0640", 0640, 0640},
        {"replaced file keeps 0600", 0600, 0600},
        {"replaced file keeps 0777", 0777, 0777},
        {"set-id and sticky bits are not carried over", 07755, 0755},
};

TEST_P(WholeFileTest, ReplacedFileKeepsItsPermissionBits) {
    for (const Writer& writer : Writers::all()) {
        for (const ModeCase& c : kModeCases) {
            SCOPED_TRACE(std::string(writer.name) + ", " + c.name);
            removeEntry(writer.file);
            if (c.before >= 0) {
                writeFile(writer.file, "old");
                // Set with chmod because the creation mask does not touch it; asking for 0777 when
                // creating the file would give only 0755.
                ASSERT_EQ(chmod(writer.file.c_str(), static_cast<mode_t>(c.before)), 0);
            }
            ASSERT_TRUE(mWriters.write(writer, contentFor(writer, "new", '3')));
            // Compared under 07777 and not 0777, so that a set-id or sticky bit carried over would
            // be seen.
            EXPECT_EQ(lstatOf(writer.file).st_mode & 07777, c.after);
        }
    }
}

// --- Failed writes ----------------------------------------------------

using zyltest::FileSizeLimit;

// Only the spool's line carries the reason. For the other writers the reason passed in is ignored,
// and the test shows just that the write was reported as failed.
LogLine failureLine(const Writer& writer, const char* reason) {
    return writer.kind == WriterKind::kSpool
                   ? E(std::string("[ERROR] Can't store nwstats.tmp: ") + reason)
                   : E(texts::kFailedToWriteFile);
}

TEST_P(WholeFileTest, FailedWriteKeepsTheOldFileAndLeavesNothingElse) {
    for (const Writer& writer : Writers::all()) {
        SCOPED_TRACE(writer.name);
        writeFile(writer.file, "old");
        mLog.clear();
        bool stored;
        {
            // The block confines the limit to the one write, so that the checks after it run
            // without one. The reason expected below, "File too large", is the text of EFBIG.
            FileSizeLimit limit(0);
            stored = mWriters.write(writer, contentFor(writer, "new content", '4'));
        }
        EXPECT_FALSE(stored);
        EXPECT_TRUE(mLog.contains(failureLine(writer, "File too large")));
        EXPECT_EQ(readFile(writer.file), "old");
        // TearDown looks too, but only once at the end; here a leftover is tied to the writer that
        // made it.
        EXPECT_TRUE(zyltest::temporaryNames(kDir).empty());
        EXPECT_EQ(mWriters.queued(), 0u);
    }
}

// --- Syncs and their failures ----------------------------------------

using zyltest::FileCall;
using zyltest::RecordedCall;

// Where in calls the first call of kind stands, or calls.size().
size_t indexOf(const std::vector<RecordedCall>& calls, FileCall kind,
               const std::string& name = "") {
    // An empty name matches any call of the kind. A call that is not found gives calls.size(),
    // which is greater than every real index, so the order checks can compare results without a
    // special case.
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].call == kind && (name.empty() || calls[i].name == name)) return i;
    }
    return calls.size();
}

// The file is synced before it takes the target's name, and the directory
// after, as the last thing before the answer.
TEST_P(WholeFileTest, FileIsSyncedBeforeItTakesTheNameAndTheDirectoryAfter) {
    for (bool replacing : {false, true}) {
        for (const Writer& writer : Writers::all()) {
            SCOPED_TRACE(std::string(writer.name) + (replacing ? ", replacing" : ", new file"));
            removeEntry(writer.file);
            if (replacing) writeFile(writer.file, "old");
            // The log is started after the target is prepared and stopped right after the write,
            // so that it holds the calls of that one write.
            zyltest::startFileCallLog();
            const bool stored = mWriters.write(writer, contentFor(writer, "synced", '9'));
            const std::vector<RecordedCall> calls = zyltest::stopFileCallLog();
            ASSERT_TRUE(stored);
            const std::string name = writer.file.substr(writer.file.rfind('/') + 1);
            // The file may get its name by a link or by a rename; the one that did not happen
            // yields calls.size() and loses the min. For the calls fdatasync, link, fsync this
            // gives 1, with the file's sync at 0 and the directory's at 2.
            const size_t named = std::min(indexOf(calls, FileCall::kLink, name),
                                          indexOf(calls, FileCall::kRename, name));
            ASSERT_LT(named, calls.size()) << "nothing gave the file its name";
            // Also fails when there was no fdatasync at all, as its index is then calls.size().
            EXPECT_LT(indexOf(calls, FileCall::kFdatasync), named);
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back().call, FileCall::kFsync);
            EXPECT_LT(named, calls.size() - 1);
        }
    }
}

struct FailingCall {
    const char* name;
    FileCall call;
    // Once the rename is done the old content is gone: the new one stands whole.
    bool newContentPlaced;
};

const FailingCall kFailingCalls[] = {
        {"the file's sync", FileCall::kFdatasync, false},
        {"the rename over the target", FileCall::kRename, false},
        {"the directory's sync", FileCall::kFsync, true},
};

TEST_P(WholeFileTest, FailedSyncOrRenameIsAFailedWrite) {
    for (const FailingCall& failing : kFailingCalls) {
        for (const Writer& writer : Writers::all()) {
            SCOPED_TRACE(std::string(writer.name) + ", " + failing.name);
            // There must be old content, since the check below tells the outcomes apart by whether
            // "old" or the new content is found.
            writeFile(writer.file, "old");
            mLog.clear();
            zyltest::startFileCallLog();
            // EIO is what strerror words as "Input/output error", the reason looked for in the
            // spool's line.
            zyltest::failFileCall(failing.call, EIO);
            const std::string content = contentFor(writer, "unsynced", '2');
            const bool stored = mWriters.write(writer, content);
            zyltest::stopFileCallLog();
            EXPECT_FALSE(stored);
            EXPECT_TRUE(mLog.contains(failureLine(writer, "Input/output error")));
            // A failed directory sync comes after the rename, so the write answers false although
            // the new content is already at the name. In the other two cases the target was not
            // yet touched.
            EXPECT_EQ(readFile(writer.file), failing.newContentPlaced ? content : "old");
            EXPECT_TRUE(zyltest::temporaryNames(kDir).empty());
        }
    }
}

// --- The root replaced ------------------------------------------------

struct RootChange {
    const char* name;
    std::function<void()> change;
};

void makeRootAnew() {
    // Plain mkdir fails if the root exists, which proves that the change before it really took the
    // old root away.
    ASSERT_EQ(mkdir(kRootPath.c_str(), 0770), 0);
    zyltest::makeDirs(kDir);
}

const RootChange kRootChanges[] = {
        {"renamed away and made anew",
         [] {
             // A rename onto a directory that is not empty fails, so no filled pomu.old may be
             // left from an earlier run.
             ASSERT_EQ(rename(kRootPath.c_str(), "/data/vendor/pomu.old"), 0);
             makeRootAnew();
         }},
        {"removed and made anew",
         [] {
             // Results are ignored here because the rmdir calls below take only empty directories
             // and fail if anything is left.
             for (const Writer& writer : Writers::all()) std::remove(writer.file.c_str());
             ASSERT_EQ(rmdir(kDir.c_str()), 0);
             ASSERT_EQ(rmdir((kRootPath + "/shared").c_str()), 0);
             ASSERT_EQ(rmdir(kRootPath.c_str()), 0);
             makeRootAnew();
         }},
};

TEST_P(WholeFileTest, WritesFollowARootThatWasReplaced) {
    for (const RootChange& change : kRootChanges) {
        SCOPED_TRACE(change.name);
        for (const Writer& writer : Writers::all()) {
            // Each writer has to use the old root first: only then does the write after the change
            // show that it does not cling to a directory it had found before. The same mWriters
            // serve both rounds.
            ASSERT_TRUE(mWriters.write(writer, contentFor(writer, "before", '6')));
        }
        change.change();
        for (const Writer& writer : Writers::all()) {
            SCOPED_TRACE(writer.name);
            EXPECT_TRUE(mWriters.write(writer, contentFor(writer, "after", '7')));
            EXPECT_EQ(readFile(writer.file), contentFor(writer, "after", '7'));
        }
    }
    // What was renamed away is no longer the service's to write.
    EXPECT_EQ(readFile("/data/vendor/pomu.old/shared/1503/target"), "before");
}

TEST_P(WholeFileTest, WritesFailWhileTheRootIsMissing) {
    ASSERT_EQ(rename(kRootPath.c_str(), "/data/vendor/pomu.old"), 0);
    for (const Writer& writer : Writers::all()) {
        SCOPED_TRACE(writer.name);
        const std::string content = contentFor(writer, "lost", '8');
        mLog.clear();
        EXPECT_FALSE(mWriters.write(writer, content));
        EXPECT_EQ(mLog.serviceLines(), Writers::refusedLines(writer, content));
    }
    // The parent directory still exists, so a writer could have made the root again; refusing must
    // not create it.
    EXPECT_FALSE(exists(kRootPath));
}

const KernelFeatures kKernels[] = {
        zyltest::kFullKernel,
        {"ComponentWalk", false, true},
        {"TemporaryNames", true, false},
        {"WalkAndTemporaryNames", false, false},
        // Last: the refusal is remembered for the rest of the process.
        {"ProcFdLinksOnly", true, true, false},
};

INSTANTIATE_TEST_SUITE_P(Kernels, WholeFileTest, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<KernelFeatures>& info) {
                             // gtest builds the test's name from this, so each name has to be
                             // unique and free of spaces and punctuation.
                             return info.param.name;
                         });

}  // namespace
