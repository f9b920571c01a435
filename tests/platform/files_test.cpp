// The file services in a directory that other users can write: what they
// plant there (links, FIFOs, devices, files under the temporary names) never
// makes the door write, create or wait on anything but its own files.
#include "kit/platform/files.h"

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
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
