// Links in a booth directory that several node users share, through the real
// door run as root and as a node user: a link another user planted is never
// followed (the door does not start, and the file it names is left as it was),
// while the sysop's own link keeps working.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "booth/record.h"
#include "tests/support/booth_calls.h"
#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"

using namespace porticora::e2e;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNode = 1001, kOther = 1002;
constexpr gid_t kBooth = 2000, kOtherGroup = 2002;
const char kSetpriv[] = "/usr/bin/setpriv";
const std::string kMenuEnd = "mins)\n\r";
const std::string kSecret = "root:secret line one\nroot:secret line two\n";

// Starts the door in its directory as root (uid 0) or as another user in the
// booth's group, with the log in that directory.
void start_as(Door& door, uid_t uid) {
    const std::map<std::string, std::string> env{{"PORTICORA_LOG", door.dir() + "/door.log"}};
    if (uid == 0) return door.start({"."}, env);
    door.set_program(kSetpriv);
    door.start(
        {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(kBooth), "--clear-groups", quorix_binary(), "."},
        env);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SharedBoothLinks : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0)
            GTEST_SKIP() << "needs root and setpriv to run the door as several users";
        char tmpl[] = "/tmp/quorix-victims-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        elsewhere = tmpl;
        ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    }
    void TearDown() override {
        std::error_code ec;
        if (!elsewhere.empty()) fs::remove_all(elsewhere, ec);
    }
    // A file outside the booth, of uid:gid with mode.
    std::string victim(const std::string& name, uid_t uid, gid_t gid, mode_t mode) const {
        const std::string path = elsewhere + "/" + name;
        std::ofstream(path, std::ios::binary) << kSecret;
        EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    // The booth directory as several node users share it.
    static void share(Door& door) {
        door.write_file("DORINFO1.DEF", dorinfo1({}));
        ASSERT_EQ(::chown(door.dir().c_str(), 0, kBooth), 0);
        ASSERT_EQ(::chmod(door.dir().c_str(), 0777), 0);
    }
    static void plant(const std::string& target, const std::string& link, uid_t owner, gid_t group) {
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), owner, group), 0);
    }
    // Nothing but the file itself beside it: no lock, no kept copy, no parked changes.
    void expect_untouched(const std::string& path, uid_t uid, mode_t mode) const {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_TRUE(slurp(path) == kSecret) << "the file was changed";
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(elsewhere))
            if (e.path().filename().string().rfind(fs::path(path).filename().string(), 0) == 0 && e.path() != path)
                beside.push_back(e.path().string());
        EXPECT_EQ(beside, std::vector<std::string>{});
    }
    std::string elsewhere;
};

// A link another user planted where the door keeps quorix.bbs or its lock,
// pointing at a file the door's user may write: the door neither reads, shows,
// locks, copies nor replaces that file. It ends as a failed start-up does,
// with the cause, and logs it.
TEST_F(SharedBoothLinks, AnotherUsersLinkIsAStartUpFailure) {
    struct Case {
        const char* name;
        uid_t door;
        uid_t owner;  // of the file the link names
        gid_t group;
        const char* planted;  // the name in the booth directory
        uid_t planter;        // the link's owner
        std::function<std::string(const std::string& dir, const std::string& file)> cause;
    } cases[] = {
        {"root's secret, root's door", 0, 0, 0, "quorix.bbs", kOther,
         [](const std::string&, const std::string&) {
             return "quorix.bbs: a symbolic link of another user (uid 1002), not followed";
         }},
        {"a node's own file, its own door", kNode, kNode, kNode, "quorix.bbs", kOther,
         [](const std::string&, const std::string&) {
             return "quorix.bbs: a symbolic link of another user (uid 1002), not followed";
         }},
        {"the lock, root's door", 0, 0, 0, "quorix.bbs.lck", kOther,
         [](const std::string& dir, const std::string&) {
             return dir + "/quorix.bbs.lck: a symbolic link, not followed";
         }},
        {"a trusted link to a file neither the door's nor shared", kNode, kOther, kOtherGroup, "quorix.bbs", 0,
         [](const std::string&, const std::string& file) {
             return "quorix.bbs: a link to " + file +
                    ", a file of uid 1002 and gid 2002 (neither this door's user's nor shared through the booth's "
                    "group), not followed";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = victim(std::string("secret-") + std::to_string(&c - cases), c.owner, c.group, 0600);
        Door door;
        share(door);
        if (std::string(c.planted) != "quorix.bbs") {
            door.write_file("quorix.bbs", std::string(kBoothFileSize, '\0'));
            ASSERT_EQ(::chmod((door.dir() + "/quorix.bbs").c_str(), 0666), 0);
        }
        plant(file, door.dir() + "/" + c.planted, c.planter, c.planter == 0 ? 0 : kOtherGroup);
        start_as(door, c.door);
        EXPECT_EQ(door.wait_exit(), 0);
        const std::string cause = c.cause(door.dir(), file);
        EXPECT_EQ(door.output(), "Critical Error [Porticora]: Booth data file refused.\n" + cause + "\n\n");
        EXPECT_EQ(door.received().find("secret"), std::string::npos) << door.received();
        expect_untouched(file, c.owner, 0600);
        EXPECT_NE(door.read_file("door.log").value_or("").find("start-up failure: Booth data file refused. " + cause),
                  std::string::npos)
            << door.read_file("door.log").value_or("");
    }
}

// The sysop's link (root's, or the node user's own) to a booth kept elsewhere,
// in a file another node made in the booth's group: followed, locked and saved
// there, and the link stays a link.
TEST_F(SharedBoothLinks, TheSysopsOwnLinkKeepsWorking) {
    for (const uid_t link_owner : {uid_t{0}, kNode}) {
        SCOPED_TRACE(link_owner);
        Door door;
        share(door);
        const std::string shared = elsewhere + "/shared-" + std::to_string(link_owner);
        ASSERT_TRUE(fs::create_directory(shared));
        ASSERT_EQ(::chown(shared.c_str(), 0, kBooth), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
        const std::string booth = shared + "/quorix.bbs";
        std::ofstream(booth, std::ios::binary) << booth_records::bytes_of(booth_records::empty_record());
        ASSERT_EQ(::chown(booth.c_str(), kOther, kBooth), 0);
        ASSERT_EQ(::chmod(booth.c_str(), 0664), 0);
        plant(booth, door.dir() + "/quorix.bbs", link_owner, link_owner == 0 ? 0 : kBooth);
        start_as(door, kNode);
        door.read_until(kMenuEnd);
        door.send("Q");
        EXPECT_EQ(door.wait_exit(), 10) << door.output();
        EXPECT_TRUE(fs::is_symlink(door.dir() + "/quorix.bbs"));
        EXPECT_TRUE(fs::is_regular_file(booth + ".lck"));
        BoothFile rec;
        const std::string bytes = slurp(booth);
        booth_record_from_bytes(rec, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        EXPECT_EQ(rec.caller_count, 1);
        EXPECT_STREQ(rec.caller_name[0], "John Smith");
    }
}

// A link planted while the call runs: the save at the end does not go
// through it (no copy of the file it names, no lock beside it, nothing
// replaced), and the log says why.
TEST_F(SharedBoothLinks, ALinkPlantedDuringTheCallIsNotSavedThrough) {
    const std::string file = victim("secret", 0, 0, 0600);
    Door door;
    share(door);
    start_as(door, 0);
    door.read_until(kMenuEnd);
    ASSERT_TRUE(booth_calls::callers_saved(door.dir(), 1));
    ASSERT_EQ(::unlink((door.dir() + "/quorix.bbs").c_str()), 0);
    plant(file, door.dir() + "/quorix.bbs", kOther, kOtherGroup);
    door.send("Q");
    EXPECT_EQ(door.wait_exit(), 10);
    expect_untouched(file, 0, 0600);
    EXPECT_TRUE(fs::is_symlink(door.dir() + "/quorix.bbs"));
    EXPECT_NE(door.read_file("door.log")
                  .value_or("")
                  .find("quorix.bbs: a symbolic link of another user (uid 1002), not followed"),
              std::string::npos)
        << door.read_file("door.log").value_or("");
}

}  // namespace
