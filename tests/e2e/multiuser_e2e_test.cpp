// Nodes as several Unix users on one booth, set up as the sysop guide says
// (group bbs, booth directory set-group-id and not sticky, umask 002): every
// node's votes are saved. A booth directory a node could not save into stops
// that node at start-up with the cause. And a caller who hangs up while the
// door waits for the booth's lock ends the call at once. The tests run as
// root and start the door as other users with setpriv.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "booth/record.h"
#include "kit/platform/files.h"
#include "tests/support/booth_calls.h"
#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"

using namespace porticora::e2e;
using namespace booth_records;

namespace {

constexpr gid_t kBbs = 4200;  // the guide's group bbs

// A scratch tree other users can reach, with the door program copied into it
// (the build tree may lie under a directory they cannot enter).
struct SharedTree {
    std::string root, program;
    SharedTree() {
        root = (std::filesystem::temp_directory_path() / "quorix-users-XXXXXX").string();
        if (!::mkdtemp(root.data())) ADD_FAILURE() << "no scratch directory";
        ::chmod(root.c_str(), 0755);
        program = root + "/quorix";
        std::filesystem::copy_file(quorix_binary(), program);
        ::chmod(program.c_str(), 0755);
    }
    ~SharedTree() { std::filesystem::remove_all(root); }

    // A program that runs the door as uid with group gid (and bbs), umask 002.
    std::string as_user(uid_t uid, gid_t gid) const {
        const std::string path = root + "/as-" + std::to_string(uid);
        std::ofstream(path) << "#!/bin/sh\numask 002\nexec setpriv --reuid=" << uid << " --regid=" << gid
                            << " --groups=" << gid << "," << kBbs << " " << program << " \"$@\"\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // The booth directory as the guide has the sysop make it.
    std::string booth(mode_t mode) const {
        const std::string dir = root + "/booth";
        std::filesystem::create_directory(dir);
        EXPECT_EQ(::chown(dir.c_str(), 0, kBbs), 0);
        EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
        return dir;
    }
};

bool setpriv_works() {
    return std::system("setpriv --reuid=4201 --regid=4201 --clear-groups true >/dev/null 2>&1") == 0;
}

DorinfoCaller named(const std::string& first) {
    DorinfoCaller c;
    c.first = first;
    c.last = "NODE";
    return c;
}

// A node's door: its own node directory (owned by its user) with the drop
// file, started in the booth directory as its user.
std::unique_ptr<Door> node(const SharedTree& t, const std::string& booth, int n, uid_t uid, gid_t gid,
                           const std::string& log) {
    auto door = std::make_unique<Door>(booth);
    const std::string dir = t.root + "/node" + std::to_string(n);
    std::filesystem::create_directory(dir);
    std::ofstream(dir + "/DORINFO1.DEF") << dorinfo1(named("USER" + std::to_string(n)));
    EXPECT_EQ(::chown(dir.c_str(), uid, gid), 0);
    EXPECT_EQ(::chown((dir + "/DORINFO1.DEF").c_str(), uid, gid), 0);
    door->set_program(t.as_user(uid, gid));
    door->start({dir}, {{"PORTICORA_LOG", log}});
    return door;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The guide's set-up as written: root:bbs 2775, three node users in bbs with
// umask 002. The first node makes quorix.bbs; the other two replace it at each
// save (no sticky bit stands in the way) and all three votes are counted.
TEST(BoothUsers, TheGuidesSetUpSavesEveryNodesVotes) {
    if (::geteuid() != 0 || !setpriv_works()) GTEST_SKIP() << "needs root and setpriv";
    SharedTree t;
    const std::string booth = t.booth(02775);
    const std::string log = t.root + "/quorix.log";
    std::ofstream(log).flush();
    ::chown(log.c_str(), 0, kBbs);
    ::chmod(log.c_str(), 0664);
    auto first = node(t, booth, 1, 4201, 4201, log);
    first->read_until("mins)\n\r");
    booth_calls::type_question(*first, "Lunch", "Soup?", "Yes");
    std::vector<std::unique_ptr<Door>> doors;
    doors.push_back(std::move(first));
    for (int n = 2; n <= 3; ++n) {
        doors.push_back(node(t, booth, n, 4200 + static_cast<uid_t>(n), 4200 + static_cast<gid_t>(n), log));
        doors.back()->read_until("mins)\n\r");
    }
    for (auto& d : doors) {
        const std::string results = booth_calls::vote(*d, 1, 1);
        EXPECT_EQ(results.find("could not be saved"), std::string::npos) << results;
    }
    for (auto& d : doors) {
        d->send("Q");
        EXPECT_EQ(d->wait_exit(), 10) << d->output();
    }
    struct stat st {};
    ASSERT_EQ(::stat((booth + "/quorix.bbs").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kBbs);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    const BoothFile rec = record_of(read_text(booth + "/quorix.bbs"));
    EXPECT_EQ(rec.caller_count, 3);
    EXPECT_EQ(rec.votes[0][0], 3);
    EXPECT_EQ(rec.total_votes[0], 3);
    for (auto& e : std::filesystem::directory_iterator(booth))
        EXPECT_EQ(e.path().filename().string().find(".parked-"), std::string::npos) << e.path();
}

// A booth directory where this node could not replace quorix.bbs: the
// guide's old sticky set-up (quorix.bbs made by another node's user), and a
// directory the node's user may not write. The door stops before the call
// with errorlevel 0 and says why, on its standard output and in the log.
TEST(BoothUsers, ABoothDirectoryThisNodeCannotSaveIntoStopsItAtStartUp) {
    if (::geteuid() != 0 || !setpriv_works()) GTEST_SKIP() << "needs root and setpriv";
    struct Case {
        const char* name;
        mode_t mode;
        gid_t gid;  // the second node's own group; it is in bbs too unless told
        bool in_bbs;
        std::string cause;
    };
    for (const Case& c : {Case{"sticky", 03775, 4202, true,
                               "/booth: the directory is sticky (mode 3775) and quorix.bbs belongs to uid 4201, so "
                               "this user (uid 4202) cannot replace it; clear the sticky bit (chmod o-t)"},
                          Case{"not writable", 02775, 4202, false,
                               "/booth: the directory cannot be written by this user (uid 4202): Permission denied"}}) {
        SCOPED_TRACE(c.name);
        SharedTree t;
        const std::string booth = t.booth(c.mode);
        const std::string log = t.root + "/quorix.log";
        std::ofstream(log).flush();
        ::chmod(log.c_str(), 0666);
        auto first = node(t, booth, 1, 4201, 4201, log);
        first->read_until("mins)\n\r");
        first->send("Q");
        EXPECT_EQ(first->wait_exit(), 10);
        ASSERT_TRUE(std::filesystem::exists(booth + "/quorix.bbs"));
        const std::string before = read_text(booth + "/quorix.bbs");
        // Outside bbs: a wrapper without the group.
        auto second = std::make_unique<Door>(booth);
        const std::string dir = t.root + "/node2";
        std::filesystem::create_directory(dir);
        std::ofstream(dir + "/DORINFO1.DEF") << dorinfo1(named("USER2"));
        ::chown(dir.c_str(), 4202, c.gid);
        const std::string wrapper = t.root + "/as-lonely";
        std::ofstream(wrapper) << "#!/bin/sh\numask 002\nexec setpriv --reuid=4202 --regid=" << c.gid
                               << " --groups=" << c.gid << (c.in_bbs ? "," + std::to_string(kBbs) : std::string())
                               << " " << t.program << " \"$@\"\n";
        ::chmod(wrapper.c_str(), 0755);
        second->set_program(wrapper);
        second->start({dir}, {{"PORTICORA_LOG", log}});
        EXPECT_EQ(second->wait_exit(), 0);
        EXPECT_EQ(second->output(),
                  "Critical Error [Porticora]: quorix.bbs cannot be saved by this node\n" + t.root + c.cause + "\n\n");
        EXPECT_NE(read_text(log).find("start-up failure: quorix.bbs cannot be saved by this node " + t.root + c.cause),
                  std::string::npos)
            << read_text(log);
        EXPECT_EQ(read_text(booth + "/quorix.bbs"), before);
    }
}

// The caller hangs up while the door waits for the booth's lock (another
// process holds it): the call ends within a second, not when the wait is
// over, and the vote is parked for the next save.
TEST(BoothHangUp, AHangUpDuringALockWaitEndsTheCallWithinASecond) {
    Door door;
    BoothFile rec = empty_record();
    const int q = rec.question_count++;
    booth_copy_text(rec.title[q], "Lunch");
    booth_copy_text(rec.creator[q], "Bob");
    booth_copy_text(rec.question[q], "Soup?");
    booth_copy_text(rec.answer[q][rec.answer_count[q]++], "Yes");
    door.write_file("quorix.bbs", bytes_of(rec));
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    door.start();
    door.read_until("mins)\n\r");
    // Held here: a holder process would keep the caller's end of the line open.
    auto held = std::make_unique<porticora::files::Lock>(door.dir() + "/quorix.bbs", 1000);
    ASSERT_TRUE(held->held());
    door.send("V");
    door.read_until("main menu: ");
    door.send("1\r");
    door.read_until("to pass: ");
    door.send("1\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in the wait
    const auto t0 = std::chrono::steady_clock::now();
    door.hang_up();
    const int level = door.wait_exit();
    const auto took = std::chrono::steady_clock::now() - t0;
    held.reset();
    EXPECT_EQ(level, 1);
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    int parked = 0;
    for (auto& e : std::filesystem::directory_iterator(door.dir()))
        parked += e.path().filename().string().rfind("quorix.bbs.parked-", 0) == 0;
    EXPECT_EQ(parked, 1);
}
