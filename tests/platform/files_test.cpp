// The file services in a directory that other users can write: what they
// plant there (links, FIFOs, devices, files under the temporary names) never
// makes the door write, create or wait on anything but its own files.
#include "kit/platform/files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/platform/file_keeping.h"

namespace files = porticora::files;
namespace fs = std::filesystem;

namespace {

class SharedDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/files-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The victim lives elsewhere, as a file of another user would.
        char other[] = "/tmp/files-victim-XXXXXX";
        ASSERT_NE(::mkdtemp(other), nullptr);
        victim_dir = other;
        victim = victim_dir + "/secret";
        write(victim, "root's own bytes\n");
        ::chmod(victim.c_str(), 0600);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::remove_all(victim_dir, ec);
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void expect_victim_untouched() const {
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(read(victim), "root's own bytes\n");
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    std::string dir, victim_dir, victim;
};

// Runs fn in a child process and reports whether it ended within ms: a
// routine that blocks for good on a FIFO fails the test instead of hanging it.
bool finishes_within(int ms, const std::function<void()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        fn();
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

TEST_F(SharedDir, PlantedTemporaryLinkIsNeverWrittenThrough) {
    const std::string data = dir + "/quorix.bbs";
    write(data, "old");
    // The name the save used to write to, and a dangling link beside it.
    ASSERT_EQ(::symlink(victim.c_str(), (data + ".tmp" + std::to_string(::getpid())).c_str()), 0);
    ASSERT_EQ(::symlink((victim_dir + "/new").c_str(), (data + ".tmp" + std::to_string(::getpid()) + ".0").c_str()), 0);
    ASSERT_TRUE(files::replace(data, {'n', 'e', 'w'}));
    EXPECT_EQ(read(data), "new");
    expect_victim_untouched();
    EXPECT_FALSE(fs::exists(victim_dir + "/new"));
    // This process's planted names are left alone: only the dead's are cleared.
    EXPECT_TRUE(fs::is_symlink(data + ".tmp" + std::to_string(::getpid())));
}

TEST_F(SharedDir, ReplacementKeepsModeAndLeavesNoTemporaryFile) {
    const std::string data = dir + "/DOOR.SYS";
    write(data, "old");
    ::chmod(data.c_str(), 0640);
    ASSERT_TRUE(files::replace(data, {'x'}));
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"DOOR.SYS"});
}

TEST_F(SharedDir, LeftoversOfDeadSavesAreRemovedLiveOnesKept) {
    const std::string data = dir + "/quorix.bbs";
    write(data, "old");
    // A pid that has surely ended: a child reaped at once.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead);
    const std::string live = std::to_string(::getppid());
    const std::string names[] = {
        "quorix.bbs.tmp" + d,                        // the old form
        "quorix.bbs.tmp" + d + ".00ff00ff00ff00ff",  // the new form
        "quorix.bbs.tmp" + live + ".1234abcd",       // a save still running elsewhere
        "quorix.bbs.tmp" + d + ".notours",           // not a name replace() makes
        "other.bbs.tmp" + d,                         // another file's
    };
    for (const auto& n : names) write(dir + "/" + n, "x");
    ASSERT_TRUE(files::replace(data, {'n'}));
    EXPECT_FALSE(fs::exists(dir + "/" + names[0]));
    EXPECT_FALSE(fs::exists(dir + "/" + names[1]));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(fs::exists(dir + "/" + names[i])) << names[i];
}

TEST(ReplaceTempName, OnlyNamesReplaceMakes) {
    struct Case {
        const char* name;
        long pid;  // 0: not a temporary name of quorix.bbs
    } cases[] = {
        {"quorix.bbs.tmp42", 42},
        {"quorix.bbs.tmp42.deadbeef", 42},
        {"quorix.bbs.tmp42.", 0},
        {"quorix.bbs.tmp42.xyz", 0},
        {"quorix.bbs.tmp", 0},
        {"quorix.bbs.tmpx", 0},
        {"quorix.bbs.tmp0", 0},
        {"quorix.bbs", 0},
        {"quorix.bbsx.tmp42", 0},
        {"quorix.bbs.tmp42x", 0},
        {"quorix.bbs.tmp99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        const auto pid = files::replace_temp_pid("quorix.bbs", c.name);
        EXPECT_EQ(pid.value_or(0), c.pid) << c.name;
    }
}

TEST_F(SharedDir, LockFileLinkCreatesAndLocksNothing) {
    const std::string data = dir + "/quorix.bbs";
    write(data, "data");
    // A link to a file of root's, and one to a name only root may create.
    ASSERT_EQ(::symlink(victim.c_str(), (data + ".lck").c_str()), 0);
    {
        files::Lock lock(data, 50);
        EXPECT_FALSE(lock.held());
    }
    expect_victim_untouched();
    ASSERT_EQ(::unlink((data + ".lck").c_str()), 0);
    ASSERT_EQ(::symlink((victim_dir + "/made").c_str(), (data + ".lck").c_str()), 0);
    {
        files::Lock lock(data, 50);
        EXPECT_FALSE(lock.held());
    }
    EXPECT_FALSE(fs::exists(victim_dir + "/made"));
}

namespace replaced_lock {

std::string lock_file;
std::optional<files::Lock>* holder = nullptr;
int newcomer = -1;
int ticks = 0;

bool lock_whole(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The lock watch, asked while the waiter waits on the lock file it opened:
// first the file is removed and made anew, a newcomer locks the new one and
// the holder lets go of the old; at the next tick the newcomer is done.
bool replace_then_let_go() {
    if (ticks++ == 0) {
        ::unlink(lock_file.c_str());
        newcomer = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_TRUE(lock_whole(newcomer));
        holder->reset();
    } else if (newcomer >= 0) {
        ::close(newcomer);
        newcomer = -1;
    }
    return false;
}

}  // namespace replaced_lock

// A lock file removed and made anew while one holds it and another waits:
// the waiter must not take the removed file once the holder lets go, while a
// newcomer holds the one the name gives.
TEST_F(SharedDir, AWaiterHoldsTheLockFileTheNameGivesNow) {
    const std::string data = dir + "/quorix.bbs";
    write(data, "data");
    std::optional<files::Lock> holder;
    holder.emplace(data, 0);
    ASSERT_TRUE(holder->held());
    replaced_lock::lock_file = data + ".lck";
    replaced_lock::holder = &holder;
    replaced_lock::ticks = 0;
    files::set_lock_watch(replaced_lock::replace_then_let_go);
    files::Lock waiter(data, 5000);
    files::set_lock_watch(nullptr);
    ASSERT_TRUE(waiter.held());
    EXPECT_EQ(replaced_lock::newcomer, -1) << "held while the newcomer held the lock file";
    const int other = ::open(replaced_lock::lock_file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_FALSE(replaced_lock::lock_whole(other)) << "the lock file the name gives is free";
    ::close(other);
    if (replaced_lock::newcomer >= 0) ::close(replaced_lock::newcomer);
}

TEST_F(SharedDir, NoLockBesideADataPathThatIsNoRegularFile) {
    const std::string fifo = dir + "/quorix.bbs";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_TRUE(finishes_within(3000, [&] { std::_Exit(files::Lock(fifo, 50).held() ? 1 : 0); }));
    EXPECT_FALSE(fs::exists(fifo + ".lck"));
    // A lock file that is itself a FIFO is not waited on either.
    const std::string data = dir + "/other.bbs";
    write(data, "x");
    ASSERT_EQ(::mkfifo((data + ".lck").c_str(), 0666), 0);
    EXPECT_TRUE(finishes_within(3000, [&] { std::_Exit(files::Lock(data, 50).held() ? 1 : 0); }));
    files::Lock ok(dir + "/third.bbs", 50);
    EXPECT_TRUE(ok.held());
}

// What a reader meets where it expects a file, and what it makes of it.
TEST_F(SharedDir, ReadersTakeOnlyRegularFilesAndNeverWait) {
    write(dir + "/plain", "bytes");
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/plain").c_str(), (dir + "/link-to-plain").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/fifo").c_str(), (dir + "/link-to-fifo").c_str()), 0);
    fs::create_directory(dir + "/directory");
    struct Case {
        std::string path;
        files::Links links;
        bool opens;
        std::string why;
    } cases[] = {
        {dir + "/plain", files::Links::Refuse, true, ""},
        {dir + "/missing", files::Links::Refuse, false, ""},
        {dir + "/fifo", files::Links::Refuse, false, dir + "/fifo: a FIFO, not a regular file"},
        {dir + "/directory", files::Links::Refuse, false, dir + "/directory: a directory, not a regular file"},
        {"/dev/null", files::Links::Refuse, false, "/dev/null: a device, not a regular file"},
        {dir + "/link", files::Links::Refuse, false, dir + "/link: a symbolic link, not followed"},
        {dir + "/link-to-plain", files::Links::Follow, true, ""},
        {dir + "/link-to-fifo", files::Links::Follow, false, dir + "/link-to-fifo: a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(finishes_within(3000, [&] {
            std::string why;
            const auto bytes = files::read_all(c.path, 100, c.links, &why);
            files::Reader reader(c.path, c.links);
            const bool right = bytes.has_value() == c.opens && reader.is_open() == c.opens && why == c.why &&
                               reader.refused() == c.why &&
                               (!c.opens || *bytes == files::Bytes{'b', 'y', 't', 'e', 's'});
            std::_Exit(right ? 0 : 1);
        }));
    }
    // A patch writes through no link and into no FIFO.
    EXPECT_TRUE(finishes_within(3000, [&] { std::_Exit(files::patch(dir + "/fifo", 0, {'x'}) ? 1 : 0); }));
    EXPECT_FALSE(files::patch(dir + "/link", 0, {'x'}));
    expect_victim_untouched();
    EXPECT_TRUE(files::patch(dir + "/plain", 0, {'B'}));
    EXPECT_EQ(read(dir + "/plain"), "Bytes");
}

// Runs fn in a child as another user (uid, gid, no other groups); its exit
// status, or -1 when it could not become that user.
int as_user(uid_t uid, gid_t gid, const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(99);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
}

constexpr uid_t kNode = 1001, kOther = 1002;
constexpr gid_t kBooth = 2000, kOtherGroup = 2002;

// A link in the booth's directory is followed only when its owner is this
// process's user or root, and only to a regular file of this user's or of
// the booth's group; every link of a chain counts. Run as a node user (and
// as root for the cases a root door meets).
TEST_F(SharedDir, LinksAreFollowedOnlyWhereTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(::chown(dir.c_str(), 0, kBooth), 0);
    ASSERT_EQ(::chmod(victim_dir.c_str(), 0755), 0);
    const auto file = [&](const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        write(dir + "/" + name, name);
        ASSERT_EQ(::chown((dir + "/" + name).c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod((dir + "/" + name).c_str(), mode), 0);
    };
    const auto link = [&](const std::string& target, const std::string& name, uid_t uid) {
        ASSERT_EQ(::symlink(target.c_str(), (dir + "/" + name).c_str()), 0);
        ASSERT_EQ(::lchown((dir + "/" + name).c_str(), uid, uid == 0 ? 0 : kOtherGroup), 0);
    };
    file("mine", kNode, kOtherGroup, 0600);
    file("shared", kOther, kBooth, 0664);
    file("private", kOther, kOtherGroup, 0644);  // readable, but neither the node's nor the booth's
    file("hidden", kOther, kBooth, 0600);        // the booth's group, but not shared with it
    link("mine", "own-to-mine", kNode);
    link("mine", "root-to-mine", 0);
    link(dir + "/shared", "root-to-shared", 0);
    link("mine", "other-to-mine", kOther);
    link("private", "root-to-private", 0);
    link("hidden", "root-to-hidden", 0);
    link("other-to-mine", "root-to-other-link", 0);
    link("root-to-mine", "own-to-root-link", kNode);
    link(victim, "other-to-secret", kOther);
    link(victim, "root-to-secret", 0);
    link(dir + "/nowhere", "root-to-nothing", 0);
    struct Case {
        const char* name;
        uid_t as;
        const char* reads;  // the bytes read, or nullptr when refused
        std::string why;    // the reason resolve_trusted and read_all give
    } cases[] = {
        {"mine", kNode, "mine", ""},
        {"own-to-mine", kNode, "mine", ""},
        {"root-to-mine", kNode, "mine", ""},  // the sysop's link
        {"root-to-shared", kNode, "shared", ""},
        {"own-to-root-link", kNode, "mine", ""},
        {"other-to-mine", kNode, nullptr, "other-to-mine: a symbolic link of another user (uid 1002), not followed"},
        {"root-to-other-link", kNode, nullptr,
         "other-to-mine: a symbolic link of another user (uid 1002), not followed"},
        {"root-to-private", kNode, nullptr,
         "root-to-private: a link to private, a file of uid 1002 and gid 2002 (neither this door's user's nor shared "
         "through the booth's group), not followed"},
        {"root-to-hidden", 0, nullptr,
         "root-to-hidden: a link to hidden, a file of uid 1002 and gid 2000 (neither this door's user's nor shared "
         "through the booth's group), not followed"},
        {"other-to-secret", 0, nullptr, "other-to-secret: a symbolic link of another user (uid 1002), not followed"},
        {"root-to-secret", 0, "root's own bytes\n", ""},  // root's link to root's file
        {"root-to-nothing", kNode, nullptr, ""},          // followed; nothing there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = [&]() -> int {
            if (::chdir(dir.c_str()) != 0) return 10;
            std::string why_resolve, why_read;
            const auto resolved = files::resolve_trusted(c.name, &why_resolve);
            const auto bytes = files::read_all(c.name, 100, files::Links::Trusted, &why_read);
            if (resolved.has_value() != c.why.empty()) return 1;
            if (why_resolve != c.why) return 2;
            if (bytes.has_value() != (c.reads != nullptr)) return 3;
            if (c.reads && std::string(bytes->begin(), bytes->end()) != c.reads) return 4;
            if (why_read != c.why) return 5;
            return 0;
        };
        EXPECT_EQ(c.as == 0 ? as_user(0, 0, check) : as_user(c.as, kBooth, check), 0);
    }
    // Where a trusted link leads, whole: the lock and the side files go there.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    EXPECT_EQ(files::resolve_trusted("root-to-shared"), dir + "/shared");
    EXPECT_EQ(files::resolve_trusted("root-to-nothing"), dir + "/nowhere");
    EXPECT_EQ(files::resolve_trusted("not-there"), "not-there");
    ASSERT_EQ(::chdir("/"), 0);
    expect_victim_untouched();
}

TEST_F(SharedDir, LockFileThatIsALinkIsNamedAsRefused) {
    const std::string data = dir + "/quorix.bbs";
    write(data, "data");
    EXPECT_EQ(files::Lock::refused_link(data), "");
    ASSERT_EQ(::symlink(victim.c_str(), (data + ".lck").c_str()), 0);
    EXPECT_EQ(files::Lock::refused_link(data), data + ".lck: a symbolic link, not followed");
}

// The copy of a damaged file is made of what is under the name when it is
// made: a FIFO swapped in then is refused at once, not waited on (a writer
// that comes after 2 s would otherwise end the wait with an empty copy).
TEST_F(SharedDir, KeepingACopyNeverWaitsOnAFifoNorCopiesThroughALink) {
    const std::string data = dir + "/quorix.bbs";
    ASSERT_EQ(::mkfifo(data.c_str(), 0666), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int fd = ::open(data.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    const auto started = std::chrono::steady_clock::now();
    errno = 0;
    const auto copy = files::keep_copy(data, data + ".damaged");
    const int e = errno;
    const auto took = std::chrono::steady_clock::now() - started;
    writer.join();
    EXPECT_FALSE(copy.has_value());
    EXPECT_EQ(e, EINVAL);
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    ASSERT_EQ(::unlink(data.c_str()), 0);
    // A link there is not copied through either.
    ASSERT_EQ(::symlink(victim.c_str(), data.c_str()), 0);
    EXPECT_FALSE(files::keep_copy(data, data + ".damaged").has_value());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"quorix.bbs"});
    write(dir + "/plain", "damaged");
    const auto kept = files::keep_copy(dir + "/plain", dir + "/plain.damaged");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(read(*kept), "damaged");
}

// A replacement replaces the name: a link there becomes the new file and
// what it named is left alone, its owner and mode not lent to the new file;
// the tail of a file is never read through a link.
TEST_F(SharedDir, ReplacingALinkReplacesTheLinkItself) {
    const std::string out = dir + "/POLLS.ANS";
    ASSERT_EQ(::symlink(victim.c_str(), out.c_str()), 0);
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(files::replace(out, {'n', 'e', 'w'}));
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read(out), "new");
    expect_victim_untouched();

    const std::string data = dir + "/quorix.bbs";
    write(victim_dir + "/long", std::string(64, 's'));
    ASSERT_EQ(::symlink((victim_dir + "/long").c_str(), data.c_str()), 0);
    EXPECT_FALSE(files::replace_keeping_tail(data, {'h'}, 1));
    EXPECT_TRUE(fs::is_symlink(data));
    EXPECT_EQ(read(victim_dir + "/long"), std::string(64, 's'));
}

}  // namespace
