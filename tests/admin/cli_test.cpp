// quorix-admin run as a sysop runs it, on a table of booth files: what each
// command prints, its exit status, and what it leaves on disk (the file, its
// copy after a repair, the lock it waits for).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "booth/check.h"
#include "booth/export.h"
#include "booth/ext.h"
#include "booth/parked.h"
#include "kit/platform/files.h"
#include "tests/support/admin_run.h"
#include "tests/support/booth_records.h"

namespace fs = std::filesystem;
using namespace admin_run;
using booth_records::bytes_of;

namespace {

// Decodes bytes into a BoothFile, the way the tests build the result they expect. It is only
// called on bytes that the case's own statuses say the commands read without refusing.
BoothFile record_of(const std::string& bytes) {
    BoothFile rec;
    booth_record_from_bytes(rec, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return rec;
}

// The static is read from sample.bbs once and shared by every test. Changes are made on copies,
// since set16 takes its string by value.
const std::string& sample_bytes() {
    static const std::string bytes = slurp(std::string(ADMIN_DATA_DIR) + "/sample.bbs");
    return bytes;
}

class AdminCli : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in d's own buffer, so d afterwards names the new directory. Each
    // test gets a fresh directory, which TearDown removes with everything in it.
    void SetUp() override {
        std::string d = (fs::temp_directory_path() / "quorix-admin-XXXXXX").string();
        ASSERT_NE(::mkdtemp(d.data()), nullptr);
        dir = d;
        booth = dir + "/quorix.bbs";
    }
    void TearDown() override { fs::remove_all(dir); }

    // booth is quorix.bbs inside dir. Commands run without -f act on it, as every test that writes
    // it and then runs a command shows.
    std::string dir, booth;
};

// --- Every command on a table of files ---

std::string set16(std::string bytes, size_t at, int16_t v) {
    // Writes v into a copy of bytes, in host byte order, at byte offset `at`; at + 2 must not pass
    // the end. For example, set16(sample, 0, 300) puts 300 in the first two bytes, which every
    // reading command then refuses as counts out of range.
    std::memcpy(bytes.data() + at, &v, 2);
    return bytes;
}

// One booth file, with the status each command must end with: 0 when it ran, 1 when check finds
// problems, 2 when the command refuses the file.
struct FileCase {
    const char* name;
    std::string bytes;
    // Expected exit status of list, show 1, callers, check, export json, delete 1.
    int list, show, callers, check, json, del;
    const char* says;  // in the output or errors of list
};

// gtest uses this to name a failing case by its name alone, instead of printing its tens of
// kilobytes of bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

// Full is a zeroed record with every question slot and caller slot in use. Its titles are Q1
// onward, every answer count is at the maximum, and the caller names are C0 onward. Creators and
// votes stay zero, which is why the expected list row ends in "Q20 ()" with 0 votes.
std::vector<FileCase> file_cases() {
    BoothFile full;
    // Zeroing through void* clears every byte, padding included, so bytes_of(full) is the same on
    // every run.
    std::memset(static_cast<void*>(&full), 0, sizeof full);
    full.question_count = kMaxQuestions;
    full.caller_count = kMaxCallers;
    for (int q = 0; q < kMaxQuestions; ++q) {
        booth_copy_text(full.title[q], ("Q" + std::to_string(q + 1)).c_str());
        full.answer_count[q] = kMaxAnswers;
    }
    for (int u = 0; u < kMaxCallers; ++u) booth_copy_text(full.caller_name[u], ("C" + std::to_string(u)).c_str());
    // Empty has the right size but no questions, so show 1 and delete 1 refuse it (2). The last
    // three bad cases are refused by every reading command, while check still reports on them (1).
    // LongerKeepsWorking is read normally; only check counts its trailing bytes as a problem.
    return {
        {"Empty", std::string(kBoothFileSize, '\0'), 0, 2, 0, 0, 0, 2, "No questions."},
        {"Sample", sample_bytes(), 0, 0, 0, 0, 0, 0, "Best editor (Jane Doe)"},
        {"Full", bytes_of(full), 0, 0, 0, 0, 0, 0, " 20       20      0  Q20 ()"},
        // A wrong total is damage: shown with a warning, and check fails.
        {"WrongTotal", set16(sample_bytes(), 27162, 99), 0, 0, 0, 1, 0, 0, "has 1 problem(s); see quorix-admin check"},
        {"CountOutOfRange", set16(sample_bytes(), 0, 300), 2, 2, 2, 1, 2, 2, "not a booth file (39204 bytes, counts"},
        {"Short", sample_bytes().substr(0, 1000), 2, 2, 2, 1, 2, 2, "not a booth file (1000 bytes)"},
        {"Zero", "", 2, 2, 2, 1, 2, 2, "not a booth file (0 bytes)"},
        {"LongerKeepsWorking", sample_bytes() + "tail", 0, 0, 0, 1, 0, 0, "Best editor"},
    };
}

// Each FileCase runs as its own test, with its own temporary directory from AdminCli.
class AdminFiles : public AdminCli, public ::testing::WithParamInterface<FileCase> {};

TEST_P(AdminFiles, ReadingCommandsReportAndNeverChangeTheFile) {
    const FileCase& c = GetParam();
    spit(booth, c.bytes);
    const Outcome list = admin(dir, {"list"});
    EXPECT_EQ(list.status, c.list) << list.err;
    // The two streams are searched together because the expected text is on stdout for readable
    // files and on stderr for refused ones.
    EXPECT_NE((list.out + list.err).find(c.says), std::string::npos) << list.out << list.err;
    EXPECT_EQ(admin(dir, {"show", "1"}).status, c.show);
    EXPECT_EQ(admin(dir, {"callers"}).status, c.callers);
    const Outcome check = admin(dir, {"check"});
    EXPECT_EQ(check.status, c.check) << check.out;
    const Outcome json = admin(dir, {"export", "--format", "json"});
    EXPECT_EQ(json.status, c.json) << json.err;
    if (c.json == 0) {
        // The command's JSON must match, byte for byte, what booth_export_json gives for the
        // decoded record.
        EXPECT_EQ(json.out, booth_export_json(record_of(c.bytes), false));
    }
    // None of the five reading commands may write the file, not even check on a damaged one when
    // --repair is not given.
    EXPECT_EQ(slurp(booth), c.bytes);

    // The one change in the table: the door's delete, the rest of the file kept.
    const Outcome del = admin(dir, {"delete", "1", "--yes"});
    EXPECT_EQ(del.status, c.del) << del.err;
    // A refused delete leaves the bytes as they were. A successful one must equal the record after
    // booth_record_delete of index 0 (question 1), followed by whatever came after the first
    // kBoothFileSize bytes. LongerKeepsWorking, for example, keeps its "tail".
    if (c.del != 0) {
        EXPECT_EQ(slurp(booth), c.bytes);
    } else {
        BoothFile expected = record_of(c.bytes);
        booth_record_delete(expected, 0);
        EXPECT_EQ(slurp(booth), bytes_of(expected) + c.bytes.substr(kBoothFileSize));
    }
}

// Each instance is named after FileCase::name, for example
// Booths/AdminFiles.ReadingCommandsReportAndNeverChangeTheFile/Short. The names are therefore
// plain identifiers.
INSTANTIATE_TEST_SUITE_P(Booths, AdminFiles, ::testing::ValuesIn(file_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Each case expects status 2 and a piece of stderr. The booth is the sound sample, so every
// failure comes from the arguments, never from the data.
TEST_F(AdminCli, PlainErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    spit(booth, sample_bytes());
    // The "show 4" message names the booth's own count: the sample has three questions.
    const Case cases[] = {
        {{"-f", "missing.bbs", "list"}, 2, "quorix-admin: missing.bbs: no such file\n"},
        {{"-f", ".", "list"}, 2, "not a booth file (not a regular file)"},
        {{"show", "4"}, 2, "no question 4 (the booth has 3)"},
        {{"show", "x"}, 2, "no question x"},
        {{"delete", "0", "--yes"}, 2, "no question 0"},
        {{"forget", "Nobody"}, 2, "no caller named \"Nobody\""},
        {{"export"}, 2, "export needs --format json, csv, ans, asc or html"},
        {{"export", "-F", "pdf"}, 2, "(not \"pdf\")"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"list", "extra"}, 2, "list takes no argument"},
        {{"show"}, 2, "show takes one argument"},
        {{}, 2, "usage: quorix-admin"},
    };
    for (const Case& c : cases) {
        const Outcome r = admin(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // None of the failing commands may have written the booth.
    EXPECT_EQ(slurp(booth), sample_bytes());
    // A missing file gets no lock file made beside it.
    EXPECT_FALSE(fs::exists(dir + "/missing.bbs.lck"));
    // --help prints the usage on stdout with status 0. With no arguments at all, the same usage
    // goes to stderr with status 2.
    const Outcome help = admin(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: quorix-admin", 0), 0u);
    const Outcome version = admin(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    // QUORIX_VERSION is a string macro given at build time; the adjacent literals join into one
    // expected line.
    EXPECT_EQ(version.out, "quorix-admin " QUORIX_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// The lock is held by this test process for the whole test. -w 1 limits the wait to one second,
// after which a reading command and a writing command alike give up with status 2.
TEST_F(AdminCli, WaitsForTheDoorsLockThenSaysSo) {
    spit(booth, sample_bytes());
    porticora::files::Lock door(booth, 0);  // a door saving, and never done
    ASSERT_TRUE(door.held());
    for (const auto& args :
         {std::vector<std::string>{"-w", "1", "list"}, std::vector<std::string>{"-w", "1", "delete", "1", "--yes"}}) {
        const Outcome r = admin(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("quorix.bbs: locked by another program for longer than 1 s"), std::string::npos) << r.err;
    }
    // The delete never got the lock, so the booth is untouched.
    EXPECT_EQ(slurp(booth), sample_bytes());
}

// --- Changes ---

TEST_F(AdminCli, DeleteIsTheDoorsDeleteAndKeepsWhatFollowsTheRecord) {
    // Both the trailing bytes and the 0640 mode must survive the delete. The delete rewrites the
    // record, keeps what follows it, and keeps the file's permissions.
    spit(booth, sample_bytes() + "extra bytes");
    ::chmod(booth.c_str(), 0640);
    const Outcome r = admin(dir, {"delete", "1", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    BoothFile expected = record_of(sample_bytes());
    booth_record_delete(expected, 0);
    EXPECT_EQ(slurp(booth), bytes_of(expected) + "extra bytes");
    struct stat st {};
    ASSERT_EQ(::stat(booth.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The callers' flags moved with their questions: Jane's vote on old 2 is on new 1.
    EXPECT_EQ(admin(dir, {"callers"}).out.substr(51, 44), "  1  Jane Doe                             1\n");
}

// Without --yes, delete reads its answer from standard input, given as admin's third argument. "n"
// and an empty input both decline with status 1 and leave the file as it was.
TEST_F(AdminCli, DeleteAsksFirst) {
    spit(booth, sample_bytes());
    const Outcome no = admin(dir, {"delete", "2"}, "n\n");
    EXPECT_EQ(no.status, 1);
    // The prompt and the reply share stdout; the title is shown with its UTF-8 é and its < and &
    // as they are, not escaped.
    EXPECT_EQ(no.out, "Delete question 2, \"Caf\xC3\xA9 <night> & day\" (1 votes)? [y/N] Nothing deleted.\n");
    EXPECT_EQ(admin(dir, {"delete", "2"}, "").status, 1);  // no answer at all is no
    EXPECT_EQ(slurp(booth), sample_bytes());
    const Outcome yes = admin(dir, {"delete", "2"}, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.err;
    // After the yes, three questions become two, and the old question 3, "Empty one", has moved up
    // into slot index 1.
    EXPECT_EQ(record_of(slurp(booth)).question_count, 2);
    EXPECT_STREQ(record_of(slurp(booth)).title[1], "Empty one");
}

// The sample's callers are topped up until the table is full. Each added name is numbered from the
// count at that moment, plus one.
TEST_F(AdminCli, ForgetFreesARowOfAFullTable) {
    BoothFile rec = record_of(sample_bytes());
    while (rec.caller_count < kMaxCallers)
        booth_record_add_caller(rec, ("Caller " + std::to_string(rec.caller_count + 1)).c_str());
    booth_copy_text(rec.caller_name[1], "Andr\x82");  // typed in a UTF-8 shell as André
    spit(booth, bytes_of(rec));
    // The argument is UTF-8, while the stored name holds the single code page 437 byte 0x82.
    // forget must match the two as the same name.
    const Outcome r = admin(dir, {"forget", "Andr\xC3\xA9"});
    EXPECT_EQ(r.status, 0) << r.err;
    const BoothFile after = record_of(slurp(booth));
    EXPECT_EQ(after.caller_count, kMaxCallers - 1);
    EXPECT_EQ(booth_record_find_caller(after, "Andr\x82"), -1);
    // The rows after the forgotten one move up, so slot 1 now holds the name that was in slot 2.
    EXPECT_STREQ(after.caller_name[1], "Bob");
    // Votes already counted stay in question 1's total of 7; only the caller's row is removed.
    EXPECT_EQ(after.total_votes[0], 7);
}

TEST_F(AdminCli, RepairKeepsTheOldBytesBesideAndLeavesASoundFile) {
    // Two fields are changed and four bytes are appended, giving three problems. 39204 + 4 = 39208
    // is the length that check reports. Each offset is printed in decimal and in hex, for example
    // 3122 = 0xc32.
    std::string damaged = set16(set16(sample_bytes(), 3122, 25), 27164, 40) + "tail";
    spit(booth, damaged);
    const Outcome check = admin(dir, {"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out,
              "offset 3122 (0xc32): question 1's answer count is 25, outside 0..20\n"
              "offset 27164 (0x6a1c): question 2's total is 40 but its votes add up to 1\n"
              "offset 39204 (0x9924): the file is 39208 bytes; a booth file is 39204\n" +
                  booth + ": 3 problem(s)\n");
    // The repair first keeps the damaged bytes, tail included, as quorix.bbs.bak. It then writes
    // what booth_record_repair gives, without the unknown tail.
    const Outcome repair = admin(dir, {"check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    EXPECT_EQ(slurp(booth + ".bak"), damaged);
    BoothFile expected = record_of(damaged);
    booth_record_repair(expected);
    EXPECT_EQ(slurp(booth), bytes_of(expected));
    EXPECT_EQ(admin(dir, {"check"}).status, 0);
    // A second repair never overwrites the first copy.
    spit(booth, set16(bytes_of(expected), 0, -1));
    EXPECT_EQ(admin(dir, {"check", "--repair"}).status, 0);
    EXPECT_EQ(slurp(booth + ".bak"), damaged);
    // The second copy takes the next free name, .bak.1.
    EXPECT_EQ(slurp(booth + ".bak.1"), set16(bytes_of(expected), 0, -1));
    // A sound file is left alone, with no copy.
    EXPECT_EQ(admin(dir, {"check", "--repair"}).status, 0);
    EXPECT_FALSE(fs::exists(booth + ".bak.2"));
}

// The memory of merged parked changes after the record is the door's own: a
// check finds it sound, and a repair keeps it (without it the parked changes
// still beside the booth would be merged a second time).
TEST_F(AdminCli, TheMemoryOfMergedParkedChangesIsSoundAndKeptByARepair) {
    // This is the block booth_merged_encode builds from the list {7, 42}. It is appended right
    // after the 39204-byte record, where the "tail" of the repair test was reported as a wrong
    // length.
    const auto block = booth_merged_encode({7, 42});
    const std::string tail(block.begin(), block.end());
    spit(booth, sample_bytes() + tail);
    const Outcome check = admin(dir, {"check"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, booth + ": sound\n");

    const std::string damaged = set16(sample_bytes(), 27164, 40) + tail;
    spit(booth, damaged);
    EXPECT_EQ(admin(dir, {"check"}).status, 1);
    const Outcome repair = admin(dir, {"check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    BoothFile expected = record_of(damaged);
    booth_record_repair(expected);
    // The repaired record is followed by the same block, unlike unknown trailing bytes, which a
    // repair drops.
    EXPECT_EQ(slurp(booth), bytes_of(expected) + tail);
    EXPECT_EQ(slurp(booth + ".bak"), damaged);
}

// For each format, the stdout output is the reference. The file is first filled with "old", so -o
// must replace its contents, not append to them or leave old bytes behind. The fixed --as-of keeps
// the date text the same in both runs.
TEST_F(AdminCli, ExportIntoAFileGivesTheSameBytesAsToStandardOutput) {
    spit(booth, sample_bytes());
    for (const char* format : {"json", "csv", "ans", "asc", "html"}) {
        const Outcome out = admin(dir, {"export", "-F", format, "--as-of", "2026-12-13"});
        ASSERT_EQ(out.status, 0) << out.err;
        const std::string file = dir + "/bulletin." + format;
        spit(file, "old");
        EXPECT_EQ(admin(dir, {"export", "-F", format, "--as-of", "2026-12-13", "-o", file}).status, 0);
        EXPECT_EQ(slurp(file), out.out) << format;
    }
    // A directory that does not exist makes the export fail with "cannot write" on stderr.
    EXPECT_NE(admin(dir, {"-F", "csv", "export", "-o", "/nonexistent/dir/x.csv"}).err.find("cannot write"),
              std::string::npos);
}

// A link where the bulletin goes is replaced by the bulletin: the file it
// named (root's, 0600) is neither written nor given the export's bytes.
TEST_F(AdminCli, ExportReplacesALinkNeverWhatItNames) {
    // POLLS.ANS starts as a link to secret. After the export it must be a regular file holding the
    // export. secret must keep both its contents and its mode; 07777 also covers the setuid,
    // setgid and sticky bits.
    spit(booth, sample_bytes());
    const std::string secret = dir + "/secret";
    spit(secret, "root's own\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string out = dir + "/POLLS.ANS";
    ASSERT_EQ(::symlink(secret.c_str(), out.c_str()), 0);
    const Outcome expected = admin(dir, {"export", "-F", "ans", "--as-of", "2026-12-13"});
    ASSERT_EQ(admin(dir, {"export", "-F", "ans", "--as-of", "2026-12-13", "-o", out}).status, 0);
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_EQ(slurp(out), expected.out);
    EXPECT_EQ(slurp(secret), "root's own\n");
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// -f names the booth as the door finds it: a link of another user's is not
// followed (nothing is read, locked or repaired beside what it names); the
// sysop's own link is.
TEST_F(AdminCli, AnotherUsersLinkAsTheFileIsRefused) {
    // Only root can lchown the link itself to uid 1002; its target stays owned by root. list,
    // check --repair and export must each refuse with status 2 and print nothing on stdout.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
    const std::string secret = dir + "/secret";
    spit(secret, std::string(100, 'x'));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(secret.c_str(), booth.c_str()), 0);
    ASSERT_EQ(::lchown(booth.c_str(), 1002, 1002), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"check", "--repair"}, {"export", "-F", "json"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = admin(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quorix-admin: quorix.bbs: a symbolic link of another user (uid 1002), not followed\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(slurp(secret) == std::string(100, 'x')) << "the file was changed";
    // Only the link and its target may exist afterwards: no lock file, no .bak copy and no
    // quorix.ext was made. Names starting with '.' are skipped.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] != '.') names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"quorix.bbs", "secret"}));
    // The sysop's own link to the booth.
    spit(dir + "/real.bbs", sample_bytes());
    ASSERT_EQ(::unlink(booth.c_str()), 0);
    // A relative link owned by the running user is followed, and list reads real.bbs through it.
    ASSERT_EQ(::symlink("real.bbs", booth.c_str()), 0);
    EXPECT_EQ(admin(dir, {"list"}).status, 0);
}

// --- Exports with options ---

const std::string& options_bytes() {
    // Read once and shared, like sample_bytes.
    static const std::string bytes = slurp(std::string(ADMIN_DATA_DIR) + "/options.bbs");
    return bytes;
}

// options.bbs given its options as a sysop gives them (README.md of the data).
void give_options(const std::string& dir) {
    // quorix.bbs gets options.bbs's bytes. The three set commands then store the options that the
    // options.* expectations in ADMIN_DATA_DIR were made with.
    spit(dir + "/quorix.bbs", options_bytes());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "1", "--picks", "3", "--closes", "2027-01-31", "--results", "always"},
          {"set", "2", "--closes", "2026-06-30T18:00", "--vote-level", "10"},
          {"set", "3", "--results", "sysop"}}) {
        const Outcome r = admin(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(AdminCli, ExportsCarryTheOptionsTheBoardAndTheDate) {
    give_options(dir);
    for (const char* format : {"json", "csv", "ans", "asc", "html"}) {
        SCOPED_TRACE(format);
        const Outcome r =
            admin(dir, {"export", "-F", format, "--board", "Caf\xC3\xA9 Night Owl", "--as-of", "2026-12-13T17:44"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, slurp(std::string(ADMIN_DATA_DIR) + "/options." + format));
    }
    // The callers' names stay out of the options' JSON unless asked for.
    const Outcome callers = admin(dir, {"export", "-F", "json", "--with-callers", "--as-of", "2026-12-13"});
    // A date without a time becomes 00:00:00Z in the JSON.
    EXPECT_NE(callers.out.find("\"version\": 2,\n  \"as_of\": \"2026-12-13T00:00:00Z\",\n"), std::string::npos);
    EXPECT_NE(callers.out.find("{ \"name\": \"Caller 4\", \"voted_on\": [1, 4] }\n  ]\n}\n"), std::string::npos);
    // The exports leave the booth's bytes as they were.
    EXPECT_EQ(slurp(booth), options_bytes());
}

// list marks what is closed now; closing one marks it, reopening unmarks it.
TEST_F(AdminCli, ListMarksClosedQuestions) {
    spit(booth, options_bytes());
    // options.bbs is written here without give_options, so no question has a close date to mark.
    const std::string unmarked =
        "  #  Answers  Votes  Title (creator)\n"
        "  1        4     10  Languages (Jane Doe)\n"
        "  2        2      3  Best year (Bob)\n"
        "  3        2      3  Sysop of the year (Ann Caller)\n"
        "  4        3      4  Modems (Bob)\n";
    EXPECT_EQ(admin(dir, {"list"}).out, unmarked);
    // close 4 closes now. The closing date 2001-01-01 has already passed, so question 2 is marked
    // too. 9999-12-31 is still ahead, so question 3 is not.
    ASSERT_EQ(admin(dir, {"close", "4"}).status, 0);
    ASSERT_EQ(admin(dir, {"set", "2", "--closes", "2001-01-01"}).status, 0);
    ASSERT_EQ(admin(dir, {"set", "3", "--closes", "9999-12-31"}).status, 0);
    const Outcome list = admin(dir, {"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "  #  Answers  Votes  Title (creator)\n"
              "  1        4     10  Languages (Jane Doe)\n"
              "  2        2      3  Best year (Bob) [closed]\n"
              "  3        2      3  Sysop of the year (Ann Caller)\n"
              "  4        3      4  Modems (Bob) [closed]\n");
    // "never" clears a close date and also the mark left by close, bringing back the unmarked
    // listing.
    ASSERT_EQ(admin(dir, {"set", "4", "--closes", "never"}).status, 0);
    ASSERT_EQ(admin(dir, {"set", "2", "--closes", "never"}).status, 0);
    EXPECT_EQ(admin(dir, {"list"}).out, unmarked);
}

// Without --as-of an export is dated now, in UTC, to the minute.
TEST_F(AdminCli, TheDateIsNowUnlessGiven) {
    spit(booth, sample_bytes());
    const auto now = [] { return static_cast<int64_t>(::time(nullptr)); };
    // The time is read before and after the run. If the minute turns during the export, the
    // printed minute must still equal one of the two.
    const int64_t before = now();
    const Outcome r = admin(dir, {"export", "-F", "asc"});
    const int64_t after = now();
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("\r\nAs of ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // at + 8 skips the 8 characters of "\r\nAs of ". 20 characters hold a time text such as
    // "2026-12-13 17:44 UTC".
    const std::string said = r.out.substr(at + 8, 20);
    EXPECT_TRUE(said == booth_ext_time_text(before) || said == booth_ext_time_text(after)) << said;
    // Given, it is the date of every form, and the day's start without a time.
    const Outcome html = admin(dir, {"export", "-F", "html", "--as-of", "1999-12-31", "--board", "Night Owl"});
    // The date-only --as-of 1999-12-31 becomes 00:00 UTC, both in the title and in the <time>
    // element.
    EXPECT_NE(html.out.find("<title>Night Owl poll results as of 1999-12-31 00:00 UTC</title>"), std::string::npos);
    EXPECT_NE(html.out.find("<p>Night Owl</p>\n<p>As of <time datetime=\"1999-12-31T00:00:00Z\">1999-12-31 00:00 "
                            "UTC</time></p>\n"),
              std::string::npos);
}

TEST_F(AdminCli, ExportRefusesABadDateOrBoardName) {
    spit(booth, sample_bytes());
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--as-of", "2026-13-01"}, "--as-of takes YYYY-MM-DD, YYYY-MM-DDTHH:MM (UTC) or now, not \"2026-13-01\""},
        {{"--as-of", "yesterday"}, "--as-of takes YYYY-MM-DD"},
        {{"--as-of", "2026-12-13 17:44"}, "--as-of takes YYYY-MM-DD"},
        {{"--board", ""}, "--board takes a name of 1 to 60 characters that a BBS screen shows (code page 437)"},
        {{"--board", std::string(61, 'B')}, "--board takes a name of 1 to 60 characters"},
        {{"--board", "Snow \xE2\x98\x83"}, "--board takes a name of 1 to 60"},
        {{"--board", "Tab\tBBS"}, "--board takes a name of 1 to 60"},
        {{"--board", "Latin-1 \xE9"}, "--board takes a name of 1 to 60"},
    };
    // Each case's arguments follow "export -F asc". Every one must fail with 2 and print nothing
    // on stdout. The board cases are refused for being empty, 61 characters long, a snowman
    // outside code page 437, a tab, and a lone 0xE9 byte that is not UTF-8.
    for (const Case& c : cases) {
        std::vector<std::string> args{"export", "-F", "asc"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = admin(dir, args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Exactly 60 characters are accepted and shown on their own line before "As of"; "now" is
    // accepted as --as-of.
    const Outcome longest = admin(dir, {"export", "-F", "asc", "--board", std::string(60, 'B'), "--as-of", "now"});
    EXPECT_EQ(longest.status, 0) << longest.err;
    EXPECT_NE(longest.out.find("\r\n" + std::string(60, 'B') + "\r\nAs of "), std::string::npos);
}

// A damaged quorix.ext: said once, and the export has the defaults (the door
// runs with them too).
TEST_F(AdminCli, ADamagedExtExportsTheDefaults) {
    give_options(dir);
    std::string damaged = slurp(dir + "/quorix.ext");
    // Flipping bit 0x40 of the middle byte leaves the file's size as it was but breaks its
    // checksum.
    damaged[damaged.size() / 2] ^= 0x40;
    spit(dir + "/quorix.ext", damaged);
    const Outcome r = admin(dir, {"export", "-F", "csv", "--as-of", "2026-12-13"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "quorix-admin: warning: " + dir +
                         "/quorix.ext: the checksum does not match (a torn or edited file); the defaults are used "
                         "(see quorix-admin check)\n");
    // Question 1's row shows after-vote and no close date, not the "always" and 2027-01-31 set by
    // give_options. The whole ext was set aside, not just the damaged part.
    EXPECT_NE(r.out.find("\r\n1,\"Languages\",1,\"C\",4,40,100,4,1,,no,after-vote,0\r\n"), std::string::npos) << r.out;
    // list also runs on the defaults, so question 2's close date, already past, gives no [closed]
    // mark.
    EXPECT_EQ(admin(dir, {"list"}).out.find("[closed]"), std::string::npos);
    // Neither the export nor list rewrites the damaged file.
    EXPECT_EQ(slurp(dir + "/quorix.ext"), damaged);
}

// --- The page in a browser ---

std::string find_chromium() {
    // The first of the two paths that this process may run. The empty string tells the caller to
    // skip the test.
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(p, X_OK) == 0) return p;
    return "";
}

// The browser run headless; its output in out_file.
int chromium(const std::string& browser, const std::string& dir, const std::vector<std::string>& args,
             const std::string& out_file) {
    // In the child, stdin and stderr go to /dev/null and stdout to out_file, so --dump-dom lands
    // in that file. The profile directory sits inside the test's directory and goes with it in
    // TearDown.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(null, 2);
        std::vector<std::string> all{browser,         "--headless",     "--no-sandbox",
                                     "--disable-gpu", "--no-first-run", "--user-data-dir=" + dir + "/profile"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // execv needs char* pointers; they point into the strings of `all`, which stay alive until
        // execv replaces the process.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Returns the browser's exit code, or -1 when it was ended by a signal. 127 from the child
    // means execv failed.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(AdminCli, ThePageInHeadlessChromiumShowsTheTable) {
    const std::string browser = find_chromium();
    if (browser.empty()) GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
    spit(booth, sample_bytes());
    const std::string page = dir + "/polls.html";
    ASSERT_EQ(admin(dir, {"export", "-F", "html", "--as-of", "2026-12-13T17:44", "-o", page}).status, 0);
    const std::string url = "file://" + page;

    ASSERT_EQ(chromium(browser, dir, {"--dump-dom", url}, dir + "/dom.html"), 0);
    const std::string dom = slurp(dir + "/dom.html");
    // The browser parsed the escaped texts back into the callers' words, inside the table.
    for (const char* text : {"<caption>2. Caf\xC3\xA9 &lt;night&gt; &amp; day", "<th scope=\"row\">vi</th>",
                             "<th scope=\"row\">\"Edit\", the DOS one</th>", "<td class=\"n\">42%</td>",
                             "<span style=\"width: 42%\"></span>", "7 votes, 7 callers voted"})
        EXPECT_NE(dom.find(text), std::string::npos) << text << "\n" << dom;
    // The exported page carries no script.
    EXPECT_EQ(dom.find("<script"), std::string::npos);

    const std::string png = dir + "/polls.png";
    ASSERT_EQ(chromium(browser, dir, {"--screenshot=" + png, "--window-size=1000,700", url}, dir + "/shot.txt"), 0);
    const std::string image = slurp(png);
    // More than 24 bytes are required before the 8-byte PNG signature is compared.
    ASSERT_GT(image.size(), 24u);
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1A\n");
    // A blank page compresses to a few hundred bytes; text, rules and bars do not.
    EXPECT_GT(image.size(), 5000u);
    // QUORIX_KEEP_SCREENSHOT names a file to copy the PNG to, for looking at it by hand.
    if (const char* keep = std::getenv("QUORIX_KEEP_SCREENSHOT"))
        fs::copy_file(png, keep, fs::copy_options::overwrite_existing);
}

// --- Options in quorix.ext ---

std::optional<BoothExt> ext_of(const std::string& path) {
    const std::string bytes = slurp(path);
    // nullopt when booth_ext_decode gives no ext, for example when the checksum fails.
    return booth_ext_decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}).ext;
}

// What show appends when a question has no options set: a blank line, then the four defaults.
const char kDefaultOptions[] = "\nPicks: 1\nCloses: never\nResults: after-vote\nVote level: 0\n";

TEST_F(AdminCli, SetShowAndCloseKeepTheOptionsBesideTheBooth) {
    spit(booth, sample_bytes());
    const std::string ext = dir + "/quorix.ext";
    const Outcome plain = admin(dir, {"show", "1"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, booth_show_text(record_of(sample_bytes()), 0) + kDefaultOptions);
    // Showing defaults does not create quorix.ext.
    EXPECT_FALSE(fs::exists(ext));

    const Outcome set = admin(dir, {"set", "2", "--picks", "3", "--closes", "2027-03-01T12:30", "--results",
                                    "after-close", "--vote-level", "10"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err, "");
    EXPECT_EQ(set.out, "Question 2:\nPicks: 3\nCloses: 2027-03-01 12:30 UTC\nResults: after-close\nVote level: 10\n");
    EXPECT_EQ(slurp(booth), sample_bytes());  // quorix.bbs is not written
    const BoothFile rec = record_of(sample_bytes());
    auto got = ext_of(ext);
    ASSERT_TRUE(got);
    QuestionOptions want;
    want.picks = 3;
    // The --closes argument 2027-03-01T12:30, in seconds since the Unix epoch, UTC: 1798761600 for
    // 2027-01-01, plus 59 days, plus 12.5 hours.
    want.closes = 1803904200;
    want.results = ResultsRule::kAfterClose;
    want.vote_level = 10;
    EXPECT_EQ(booth_ext_options(*got, rec, 1), want);
    // Question 1 (index 0) was not set, so it still has the defaults.
    EXPECT_EQ(booth_ext_options(*got, rec, 0), QuestionOptions{});
    const Outcome shown = admin(dir, {"show", "2"});
    EXPECT_EQ(shown.out, booth_show_text(rec, 1) +
                             "\nPicks: 3\nCloses: 2027-03-01 12:30 UTC\nResults: after-close\nVote level: 10\n");
    // One option at a time leaves the others as they are.
    ASSERT_EQ(admin(dir, {"set", "2", "--picks", "2"}).status, 0);
    want.picks = 2;
    EXPECT_EQ(booth_ext_options(*ext_of(ext), rec, 1), want);

    // Closed now, for good; a second close says so; a closing time set again reopens.
    const Outcome close = admin(dir, {"close", "2"});
    ASSERT_EQ(close.status, 0) << close.err;
    EXPECT_EQ(close.out.rfind("Question 2 closed on 20", 0), 0u) << close.out;
    // close sets the close time to now, earlier than the 2027 time, and sets closed. show then
    // adds "(closed)".
    const QuestionOptions closed = booth_ext_options(*ext_of(ext), rec, 1);
    EXPECT_TRUE(closed.closed);
    EXPECT_LT(closed.closes, want.closes);
    EXPECT_NE(admin(dir, {"show", "2"}).out.find(" UTC (closed)\n"), std::string::npos);
    const Outcome again = admin(dir, {"close", "2"});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("question 2 is closed already"), std::string::npos) << again.err;
    ASSERT_EQ(admin(dir, {"set", "2", "--closes", "never"}).status, 0);
    // Setting a closing time again clears closed, since want leaves it at its default.
    want.closes = kExtNever;
    EXPECT_EQ(booth_ext_options(*ext_of(ext), rec, 1), want);
    // After these changes, check finds both files sound.
    EXPECT_EQ(admin(dir, {"check"}).out, booth + ": sound\n" + ext + ": sound\n");
}

TEST_F(AdminCli, SetRefusesWhatIsNoOptionAndChangesNothing) {
    spit(booth, sample_bytes());
    // The first set makes quorix.ext exist, so `before` holds real bytes that every refusal below
    // must leave as they are.
    ASSERT_EQ(admin(dir, {"set", "1", "--picks", "2"}).status, 0);
    const std::string ext = dir + "/quorix.ext";
    const std::string before = slurp(ext);
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"set", "1"}, "set needs --picks, --closes, --results or --vote-level"},
        {{"set", "4", "--picks", "2"}, "no question 4 (the booth has 3)"},
        {{"set", "0", "--picks", "2"}, "no question 0"},
        {{"set", "1", "--picks", "0"}, "--picks takes 1 to 20"},
        {{"set", "1", "--picks", "21"}, "--picks takes 1 to 20"},
        {{"set", "1", "--vote-level", "-1"}, "--vote-level takes 0 to 65535"},
        {{"set", "1", "--vote-level", "65536"}, "--vote-level takes 0 to 65535"},
        {{"set", "1", "--closes", "2027-02-30"}, "--closes takes YYYY-MM-DD"},
        {{"set", "1", "--closes", "tomorrow"}, "--closes takes YYYY-MM-DD"},
        {{"set", "1", "--results", "never"}, "--results takes after-vote, always, after-close or sysop"},
        {{"close", "9"}, "no question 9"},
        {{"close"}, "close takes one argument"},
    };
    // Each case must fail with 2. 2027-02-30 is refused because February has no 30th, and a vote
    // level of 65536 is one past the top.
    for (const Case& c : cases) {
        const Outcome r = admin(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(slurp(ext), before);
    EXPECT_EQ(slurp(booth), sample_bytes());

    // Options are keyed to the record's texts: not set on a damaged record.
    const std::string damaged = set16(sample_bytes(), 27162, 99);
    // A total wrong enough for check to fail means set refuses to key options to this record.
    spit(booth, damaged);
    const Outcome on_damaged = admin(dir, {"set", "1", "--picks", "5"});
    EXPECT_EQ(on_damaged.status, 2);
    EXPECT_NE(on_damaged.err.find("quorix.bbs is damaged; repair it first (quorix-admin check --repair)"),
              std::string::npos)
        << on_damaged.err;
    EXPECT_EQ(slurp(ext), before);
    EXPECT_EQ(slurp(booth), damaged);
    // The sound sample is back, so the lock case fails on the lock alone.
    spit(booth, sample_bytes());

    // A door holding the lock: set waits, then gives up without writing.
    porticora::files::Lock door(booth, 0);
    ASSERT_TRUE(door.held());
    // set waits the one second, then gives up without writing quorix.ext.
    const Outcome locked = admin(dir, {"-w", "1", "set", "1", "--picks", "5"});
    EXPECT_EQ(locked.status, 2);
    EXPECT_NE(locked.err.find("quorix.bbs: locked by another program for longer than 1 s"), std::string::npos)
        << locked.err;
    EXPECT_EQ(slurp(ext), before);
}

// Options follow their question when a delete moves it to another slot, and
// the entry of a deleted question is found by check and dropped by a repair.
TEST_F(AdminCli, OptionsFollowTheirQuestionAndCheckRepairsWhatADeleteLeft) {
    spit(booth, sample_bytes());
    const std::string ext = dir + "/quorix.ext";
    ASSERT_EQ(admin(dir, {"set", "2", "--picks", "2"}).status, 0);
    ASSERT_EQ(admin(dir, {"set", "3", "--results", "sysop"}).status, 0);
    // After the delete, old question 2 is number 1 and old question 3 is number 2, and each keeps
    // its options.
    ASSERT_EQ(admin(dir, {"delete", "1", "--yes"}).status, 0);
    EXPECT_NE(admin(dir, {"show", "1"}).out.find("\nPicks: 2\n"), std::string::npos);
    EXPECT_NE(admin(dir, {"show", "2"}).out.find("\nResults: sysop\n"), std::string::npos);

    // A delete by the door's own update forgets the question's options; one
    // by a program that writes quorix.bbs alone leaves them to check.
    BoothFile rec = record_of(slurp(booth));
    // kept is the two-question booth before the next delete.
    const BoothFile kept = rec;
    ASSERT_EQ(admin(dir, {"delete", "1", "--yes"}).status, 0);
    EXPECT_EQ(admin(dir, {"check"}).status, 0);
    // The delete through quorix-admin dropped the deleted question's entry, leaving only the one
    // for "Empty one".
    ASSERT_EQ(ext_of(ext)->entries.size(), 1u);
    // The record's in-memory bytes are written the way a program that writes quorix.bbs alone
    // would. The set then brings back an entry for question 1.
    spit(booth, std::string(reinterpret_cast<const char*>(&kept), sizeof kept));
    ASSERT_EQ(admin(dir, {"set", "1", "--picks", "2"}).status, 0);
    booth_record_delete(rec, 0);
    // This delete does not touch quorix.ext, so the entry for the removed question stays behind
    // for check to find.
    spit(booth, std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
    const Outcome check = admin(dir, {"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, booth + ": sound\n" + ext + ": 1 entry for questions that are gone\n");
    const Outcome repair = admin(dir, {"check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    EXPECT_EQ(admin(dir, {"check"}).status, 0);
    const auto left = ext_of(ext);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->entries.size(), 1u);
    // The repair dropped the stale entry and kept the one for "Empty one", whose sysop rule show
    // still prints.
    EXPECT_EQ(left->entries[0].key.title, std::string("Empty one"));
    EXPECT_NE(admin(dir, {"show", "1"}).out.find("\nResults: sysop\n"), std::string::npos);
}

TEST_F(AdminCli, ADamagedExtIsShownWithTheDefaultsAndKeptAsideByARepair) {
    spit(booth, sample_bytes());
    const std::string ext = dir + "/quorix.ext";
    ASSERT_EQ(admin(dir, {"set", "1", "--picks", "4"}).status, 0);
    std::string damaged = slurp(ext);
    damaged[damaged.size() / 2] ^= 0x40;
    spit(ext, damaged);

    // show warns on stderr and falls back to the defaults, rather than refusing the question.
    const Outcome shown = admin(dir, {"show", "1"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, booth_show_text(record_of(sample_bytes()), 0) + kDefaultOptions);
    EXPECT_NE(shown.err.find("quorix.ext: the checksum does not match"), std::string::npos) << shown.err;
    const Outcome check = admin(dir, {"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out,
              booth + ": sound\n" + ext + ": damaged: the checksum does not match (a torn or edited file)\n");
    EXPECT_EQ(slurp(ext), damaged);

    // The repair moves the damaged bytes into a single quorix.ext.damaged- copy and leaves an ext
    // with no entries, which check then finds sound. quorix.bbs is not written.
    const Outcome repair = admin(dir, {"check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    std::vector<std::string> copies;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("quorix.ext.damaged-", 0) == 0) copies.push_back(e.path().string());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(slurp(copies[0]), damaged);
    const auto now = ext_of(ext);
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->entries.empty());
    EXPECT_EQ(admin(dir, {"check"}).status, 0);
    EXPECT_EQ(slurp(booth), sample_bytes());
}

// --- The page at a phone's width and a desktop's ---

// A page for the browser that shows `page` (its bytes untouched, scripts still
// barred inside it) in a frame `width` pixels wide and taller than the page,
// and writes into its own DOM how wide the framed page lays out: the frame's
// width, the page's scroll width, and every element reaching past either edge.
std::string layout_harness(const std::string& page, int width) {
    std::string doc;
    // & and " are escaped so the page fits inside the srcdoc attribute; the browser turns them
    // back into the page's own bytes.
    for (const char c : page)
        doc += c == '&' ? std::string("&amp;") : c == '"' ? std::string("&quot;") : std::string(1, c);
    // The frame is 20000px tall, so it never needs a vertical scrollbar that would narrow its
    // clientWidth below `width`. On load, the script lists each element past either edge into
    // pre#layout, which --dump-dom captures.
    return "<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" style=\"border:0;height:20000px;width:" +
           std::to_string(width) + "px\" srcdoc=\"" + doc +
           "\"></iframe><script>\n"
           "document.getElementById('f').onload = function () {\n"
           "  var d = this.contentDocument, w = d.documentElement.clientWidth, wide = [];\n"
           "  d.querySelectorAll('body *').forEach(function (e) {\n"
           "    var r = e.getBoundingClientRect();\n"
           "    if (r.right > w || r.left < 0) wide.push(e.tagName + ' ' + r.left + '..' + r.right);\n"
           "  });\n"
           "  var p = document.createElement('pre');\n"
           "  p.id = 'layout';\n"
           "  p.textContent = 'width ' + w + ' scroll ' + d.documentElement.scrollWidth + ' wide [' + wide.join(', ') "
           "+ ']';\n"
           "  document.body.appendChild(p);\n"
           "};\n"
           "</script></body></html>\n";
}

// The width and height a PNG says it has (its IHDR), or 0 x 0.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
    // The file needs its signature, then "IHDR" at bytes 12 to 15, with the width at 16 and the
    // height at 20 as big-endian words. For example, 00 00 01 90 gives 400.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0 || png.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto be32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

TEST_F(AdminCli, ThePageReadsWellAt400And1000Pixels) {
    const std::string browser = find_chromium();
    if (browser.empty()) GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
    give_options(dir);
    const std::string page = dir + "/polls.html";
    ASSERT_EQ(admin(dir, {"export", "-F", "html", "--board", "Caf\xC3\xA9 Night Owl", "--as-of", "2026-12-13T17:44",
                          "-o", page})
                  .status,
              0);

    // What a screen reader and a search engine read: the language, the dated
    // title, each table's caption with its marks, and headers scoped.
    ASSERT_EQ(chromium(browser, dir, {"--dump-dom", "file://" + page}, dir + "/dom.html"), 0);
    const std::string dom = slurp(dir + "/dom.html");
    for (const char* text :
         {"<html lang=\"en\">", "<title>Caf\xC3\xA9 Night Owl poll results as of 2026-12-13 17:44 UTC</title>",
          "<p>Caf\xC3\xA9 Night Owl</p>",
          "<p>As of <time datetime=\"2026-12-13T17:44:00Z\">2026-12-13 17:44 UTC</time></p>",
          "<caption>1. Languages<small>Which languages do you write? Pick up to three. (created by Jane "
          "Doe)</small><small class=\"note\">Closes on 2027-01-31 00:00 UTC.</small><small class=\"note\">Up to 3 "
          "picks "
          "a caller; each share is of the callers who voted.</small></caption>",
          "<th scope=\"col\" class=\"n\">Share of callers</th>",
          "<th scope=\"row\">C</th><td class=\"n\">4</td><td class=\"n\">100%</td>",
          "<small class=\"note\">Closed on 2026-06-30 18:00 UTC.</small></caption>",
          "<small class=\"note\">Results are the sysop's until the poll closes.</small></caption>\n<thead><tr><th "
          "scope=\"col\">Answer</th></tr></thead>\n<tbody>\n<tr><th scope=\"row\">Ann</th></tr>"})
        EXPECT_NE(dom.find(text), std::string::npos) << text << "\n" << dom;
    EXPECT_EQ(dom.find("<script"), std::string::npos);

    // Nothing reaches past the screen's edge, for this page and for one with
    // the longest unbroken texts the file holds.
    BoothFile longest;
    std::memset(static_cast<void*>(&longest), 0, sizeof longest);
    longest.question_count = 1;
    std::memset(longest.title[0], 'T', kTextSlot - 1);
    std::memset(longest.creator[0], 'C', kNameSlot - 1);
    std::memset(longest.question[0], 'Q', kTextSlot - 1);
    longest.answer_count[0] = 2;
    std::memset(longest.answer[0][0], 'A', kTextSlot - 1);
    booth_copy_text(longest.answer[0][1], "B");
    longest.votes[0][0] = 32767;
    longest.total_votes[0] = 32767;
    spit(dir + "/long.bbs", bytes_of(longest));
    const std::string long_page = dir + "/long.html";
    // A 60-character board name, the longest --board accepts, makes the heading as wide as it can
    // be.
    ASSERT_EQ(admin(dir, {"-f", "long.bbs", "export", "-F", "html", "--board", std::string(60, 'W'), "--as-of",
                          "2026-12-13T17:44", "-o", long_page})
                  .status,
              0);
    for (const std::string& framed : {page, long_page})
        for (const int width : {400, 1000}) {
            SCOPED_TRACE(framed + " at " + std::to_string(width));
            const std::string harness = dir + "/harness.html";
            spit(harness, layout_harness(slurp(framed), width));
            // The window is 1100 wide, so even the 1000px frame fits inside it. Each page at each
            // width must lay out with its scroll width equal to its frame width and no element
            // past an edge.
            ASSERT_EQ(chromium(browser, dir, {"--window-size=1100,800", "--dump-dom", "file://" + harness},
                               dir + "/layout.html"),
                      0);
            const std::string layout = slurp(dir + "/layout.html");
            const std::string w = std::to_string(width);
            EXPECT_NE(layout.find("<pre id=\"layout\">width " + w + " scroll " + w + " wide []</pre>"),
                      std::string::npos)
                << layout.substr(std::min(layout.size(), layout.find("<pre id=\"layout\">")));
        }

    // The screenshots at both widths: PNGs of exactly that size with text,
    // rules and bars on them (a blank page compresses to a few hundred bytes).
    for (const int width : {400, 1000}) {
        SCOPED_TRACE(width);
        const std::string png = dir + "/polls-" + std::to_string(width) + ".png";
        ASSERT_EQ(chromium(browser, dir,
                           {"--screenshot=" + png, "--window-size=" + std::to_string(width) + ",900", "file://" + page},
                           dir + "/shot.txt"),
                  0);
        const std::string image = slurp(png);
        // The window's width and height must come back as the PNG's exact size.
        EXPECT_EQ(png_size(image), (std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(width), 900u}));
        EXPECT_GT(image.size(), 5000u);
        // QUORIX_KEEP_SCREENSHOTS names a directory to copy both PNGs into.
        if (const char* keep = std::getenv("QUORIX_KEEP_SCREENSHOTS"))
            fs::copy_file(png, std::string(keep) + "/polls-" + std::to_string(width) + ".png",
                          fs::copy_options::overwrite_existing);
    }
}

// A caller's picks kept against other counts than the booth's (quorix.bbs
// written without quorix.ext): found by check, dropped by a repair, the
// options kept.
TEST_F(AdminCli, PicksThatDoNotMatchTheBoothsCountsAreFoundAndDroppedByARepair) {
    BoothFile rec = record_of(sample_bytes());
    const int row = booth_record_add_caller(rec, "Ann One");
    ASSERT_GE(row, 0);
    // The caller's vote is counted on question 1's first answer, the votes[0][0] that is moved
    // below.
    booth_record_count_vote(rec, row, 0, 0);
    spit(booth, std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
    const std::string ext = dir + "/quorix.ext";
    BoothExt kept;
    ExtEntry& e = booth_ext_entry(kept, rec, 0);
    e.options.picks = 2;
    e.voters = 1;
    e.callers.push_back({row, "Ann One", {0}});
    // The booth's current counts are stamped into the entry, so check can later tell that
    // quorix.bbs changed without it.
    booth_ext_stamp_counts(kept, rec);
    const auto good = booth_ext_encode(kept);
    spit(ext, std::string(good.begin(), good.end()));
    // While booth and ext agree, check passes.
    EXPECT_EQ(admin(dir, {"check"}).status, 0);

    // Another program moves the vote in quorix.bbs alone.
    rec.votes[0][0] -= 1;
    // Moving one vote keeps the total, so quorix.bbs on its own stays sound; only the entry's
    // stamped counts no longer match.
    rec.votes[0][1] += 1;
    spit(booth, std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
    const Outcome check = admin(dir, {"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, booth + ": sound\n" + ext + ": 1 entry no longer match " + booth + " (written without it)\n");
    EXPECT_EQ(admin(dir, {"check", "--repair"}).status, 0);
    EXPECT_EQ(admin(dir, {"check"}).status, 0);
    const auto now = ext_of(ext);
    ASSERT_TRUE(now);
    ASSERT_EQ(now->entries.size(), 1u);
    // The repair drops the caller's kept picks but keeps the question's option of 2 picks.
    EXPECT_TRUE(now->entries[0].callers.empty());
    EXPECT_EQ(now->entries[0].options.picks, 2);
}

}  // namespace
