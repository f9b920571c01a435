// A short soak of the real door: eight nodes on one booth, each running calls
// one after another (new callers voting, adding questions and Other answers),
// doors killed at random during their saves, the disk full for a moment, and
// the booth filling up to its limits (20 questions, 20 answers, 200 callers).
// At the end every change a caller saw acknowledged is on disk exactly once,
// every change that was refused was told to the caller (a line, or errorlevel
// 12 for a full caller table), and a change whose door was killed before its
// caller saw anything is there at most once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "booth/check.h"
#include "booth/record.h"
#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"

using namespace porticora::e2e;
using namespace booth_records;

namespace {

enum class Seen { kAcknowledged, kTold, kUnknown };

struct Change {
    enum Kind { kVote, kQuestion, kAnswer } kind;
    std::string caller, title, answer;
    Seen seen;
};

// Everything the callers saw, from all nodes.
struct Ledger {
    std::mutex m;
    std::vector<Change> changes;
    std::vector<std::string> turned_away;  // errorlevel 12
    void add(Change c) {
        std::lock_guard<std::mutex> g(m);
        changes.push_back(std::move(c));
    }
};

// "    N.) TEXT\n\r" lines of a list as the booth draws them.
std::vector<std::pair<int, std::string>> listed(const std::string& screen) {
    std::vector<std::pair<int, std::string>> out;
    size_t at = 0;
    while ((at = screen.find(".) ", at)) != std::string::npos) {
        size_t start = at;
        while (start > 0 && screen[start - 1] >= '0' && screen[start - 1] <= '9') --start;
        const size_t end = screen.find("\n\r", at);
        if (start < at && end != std::string::npos)
            out.emplace_back(std::stoi(screen.substr(start, at - start)), screen.substr(at + 3, end - at - 3));
        at += 3;
    }
    return out;
}

bool told(const std::string& screen) {
    return screen.find("could not") != std::string::npos || screen.find("was not kept") != std::string::npos;
}

// One call on a node: a new caller, up to three changes, one of them maybe
// cut short by a kill during its save.
void one_call(const std::string& booth, const std::string& nodes, int node, int call, std::mt19937& rng,
              Ledger& ledger) {
    // Already in the case the kit gives a name ("N1c0 X").
    const std::string caller = "N" + std::to_string(node) + "c" + std::to_string(call);
    Door d(booth);
    // Node directories live off the small disk: a drop file is the BBS's, not the booth's.
    const std::string dir = nodes + "/node" + std::to_string(node);
    DorinfoCaller c;
    c.first = caller;
    c.last = "X";
    std::ofstream(dir + "/DORINFO1.DEF", std::ios::binary) << dorinfo1(c);
    d.start({dir});
    const std::string name = caller + " X";
    int which = -1;
    // Turned away (errorlevel 12) when the caller table is full: at once when
    // it is full as the door loads it, or at the menu's first key, when the
    // new caller's row is claimed and another node took the last one meanwhile.
    const auto turned_away = [&] {
        const int level = d.wait_exit();
        EXPECT_EQ(level, 12) << d.output();
        if (level == 12) {
            std::lock_guard<std::mutex> g(ledger.m);
            ledger.turned_away.push_back(name);
        }
    };
    d.read_until_any({"mins)\n\r"}, &which, 20000);
    if (which < 0) return turned_away();
    const int kill_at = rng() % 4 == 0 ? static_cast<int>(rng() % 3) : -1;
    const auto kill_soon = [&] {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        d.signal(SIGKILL);
        d.wait_exit();
    };
    for (int step = 0; step < 3; ++step) {
        const int what = static_cast<int>(rng() % 3);
        if (what == 1) {
            const std::string title = caller + "Q" + std::to_string(step);
            d.send("A");
            const std::string screen = d.read_until_any({" > ", "limit of 20 questions"}, &which);
            if (which < 0 && step == 0) return turned_away();
            if (which == 1) {  // full in this caller's view: nothing to save
                d.read_until("Press any key to continue...\n\r\n\r");
                d.send(" ");
                d.read_until("mins)\n\r");
                continue;
            }
            d.send(title + "\r");
            d.read_until(" > ");
            d.send("Soup?\r");
            d.read_until("1> ");
            d.send("Yes\r");
            d.read_until("2> ");
            d.send("\r");
            d.read_until("(Y/N) ");
            d.send("Y");
            if (step == kill_at) {
                kill_soon();
                ledger.add({Change::kQuestion, name, title, "", Seen::kUnknown});
                return;
            }
            const std::string after = d.read_until_any({"mins)\n\r", "Press any key to continue...\n\r"}, &which);
            if (which == 1) {
                d.send(" ");
                d.read_until("mins)\n\r");
            }
            ledger.add({Change::kQuestion, name, title, "", told(after) ? Seen::kTold : Seen::kAcknowledged});
            continue;
        }
        // A vote, on a listed answer or (what == 2) on an Other answer.
        d.send("V");
        const auto topics = listed(d.read_until_any({"main menu: "}, &which));
        if (which < 0 && step == 0) return turned_away();
        if (topics.empty()) {
            d.send("\r");
            d.read_until("mins)\n\r");
            continue;
        }
        const auto& [number, title] = topics[rng() % topics.size()];
        d.send(std::to_string(number) + "\r");
        const auto answers = listed(d.read_until("to pass: "));
        std::string answer;
        Change::Kind kind = Change::kVote;
        if (what == 2) {
            d.send("O\r");
            d.read_until_any({"answer?\n\r", "already has 20 answers!\n\r"}, &which);
            if (which == 1) {
                d.read_until("Press any key to continue...\n\r");
                d.send(" ");
                d.read_until("main menu: ");
                d.send("\r");
                d.read_until("mins)\n\r");
                continue;
            }
            answer = caller + "A" + std::to_string(step);
            d.read_until("> ");
            d.send(answer + "\r");
            kind = Change::kAnswer;
        } else {
            if (answers.empty()) {
                d.send("\r");
                d.read_until("main menu: ");
                d.send("\r");
                d.read_until("mins)\n\r");
                continue;
            }
            const auto& pick = answers[rng() % answers.size()];
            answer = pick.second;
            d.send(std::to_string(pick.first) + "\r");
        }
        if (step == kill_at) {
            kill_soon();
            ledger.add({kind, name, title, answer, Seen::kUnknown});
            return;
        }
        const std::string results = d.read_until("Press any key to continue...");
        ledger.add({kind, name, title, answer, told(results) ? Seen::kTold : Seen::kAcknowledged});
        d.send(" ");
        d.read_until("main menu: ");
        d.send("\r");
        d.read_until("mins)\n\r");
    }
    d.send("Q");
    EXPECT_EQ(d.wait_exit(), 10) << d.output();
}

BoothFile starting_booth() {
    BoothFile rec = empty_record();
    for (int q = 0; q < 17; ++q) {
        const int k = rec.question_count++;
        booth_copy_text(rec.title[k], ("Topic " + std::to_string(q)).c_str());
        booth_copy_text(rec.creator[k], "Sysop");
        booth_copy_text(rec.question[k], "?");
        for (int j = 0; j < 17; ++j)
            booth_copy_text(rec.answer[k][rec.answer_count[k]++], ("A" + std::to_string(j)).c_str());
    }
    for (int u = 0; u < 100; ++u)
        booth_copy_text(rec.caller_name[rec.caller_count++], ("Old " + std::to_string(u)).c_str());
    return rec;
}

int find_title(const BoothFile& rec, const std::string& title, int* count) {
    int at = -1;
    *count = 0;
    for (int q = 0; q < rec.question_count; ++q)
        if (title == rec.title[q]) at = q, ++*count;
    return at;
}

}  // namespace

TEST(BoothSoak, EightNodesWithKillsAFullDiskAndABoothAtItsLimits) {
    const std::string root = (std::filesystem::temp_directory_path() / "quorix-soak-XXXXXX").string();
    std::string made = root;
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    struct Cleanup {
        std::string dir;
        bool mounted = false;
        ~Cleanup() {
            if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
            std::filesystem::remove_all(dir);
        }
    } cleanup{made};
    // A small disk of its own, so that it can be filled for a moment.
    cleanup.mounted = ::mount("tmpfs", made.c_str(), "tmpfs", 0, "size=2m") == 0;
    if (!cleanup.mounted) std::cerr << "no tmpfs here (" << std::strerror(errno) << "): the disk is not filled\n";
    const std::string booth = made;
    { std::ofstream(booth + "/quorix.bbs", std::ios::binary) << bytes_of(starting_booth()); }
    std::string nodes = (std::filesystem::temp_directory_path() / "quorix-nodes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(nodes.data()), nullptr);
    struct RemoveNodes {
        std::string dir;
        ~RemoveNodes() { std::filesystem::remove_all(dir); }
    } remove_nodes{nodes};
    for (int n = 1; n <= 8; ++n) std::filesystem::create_directory(nodes + "/node" + std::to_string(n));

    Ledger ledger;
    std::atomic<bool> done{false};
    std::thread filler([&] {
        if (!cleanup.mounted) return;
        for (int round = 0; round < 3 && !done; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            {
                std::ofstream fill(booth + "/filler", std::ios::binary);
                const std::string block(4096, 'x');
                while (fill.write(block.data(), block.size())) {
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            std::filesystem::remove(booth + "/filler");
        }
    });
    std::vector<std::thread> node_threads;
    for (int n = 1; n <= 8; ++n)
        node_threads.emplace_back([&, n] {
            std::mt19937 rng(1000 + n);
            for (int call = 0; call < 16; ++call) one_call(booth, nodes, n, call, rng, ledger);
        });
    for (auto& t : node_threads) t.join();
    done = true;
    filler.join();
    std::filesystem::remove(booth + "/filler");

    // A last call by a known caller: its save merges what killed doors parked.
    {
        Door last(booth);
        DorinfoCaller c;
        c.first = "Old";
        c.last = "0";
        std::ofstream(nodes + "/node1/DORINFO1.DEF", std::ios::binary) << dorinfo1(c);
        last.start({nodes + "/node1"});
        last.read_until("mins)\n\r");
        last.send("Q");
        EXPECT_EQ(last.wait_exit(), 10);
    }

    std::ifstream in(booth + "/quorix.bbs", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), kBoothFileSize);
    EXPECT_FALSE(booth_damaged(
        booth_check_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))));
    const BoothFile rec = record_of(bytes);
    for (auto& e : std::filesystem::directory_iterator(booth)) {
        const std::string f = e.path().filename().string();
        const bool temp = f.find(".tmp") != std::string::npos;  // a write killed half-way: removed a minute on
        EXPECT_TRUE(f.find(".parked-") == std::string::npos || temp) << f;
        EXPECT_EQ(f.find(".damaged"), std::string::npos) << f;
    }

    int acknowledged = 0, refused = 0, unknown = 0;
    for (const Change& ch : ledger.changes) {
        SCOPED_TRACE(ch.caller + " " + ch.title + " " + ch.answer);
        acknowledged += ch.seen == Seen::kAcknowledged;
        refused += ch.seen == Seen::kTold;
        unknown += ch.seen == Seen::kUnknown;
        int count = 0;
        if (ch.kind == Change::kQuestion) {
            find_title(rec, ch.title, &count);
            if (ch.seen == Seen::kAcknowledged) {
                EXPECT_EQ(count, 1);
            } else {
                EXPECT_LE(count, 1);
            }
            continue;
        }
        const int q = find_title(rec, ch.title, &count);
        int found = 0;
        int j_at = -1;
        if (q >= 0)
            for (int j = 0; j < rec.answer_count[q]; ++j)
                if (ch.answer == rec.answer[q][j]) ++found, j_at = j;
        if (ch.kind == Change::kAnswer) {
            if (ch.seen == Seen::kAcknowledged) {
                EXPECT_EQ(found, 1);
            } else {
                EXPECT_LE(found, 1);
            }
        }
        const int row = booth_record_find_caller(rec, ch.caller.c_str());
        const bool flagged = row >= 0 && q >= 0 && rec.voted[row][q] != 0;
        if (ch.seen == Seen::kAcknowledged) {
            EXPECT_EQ(count, 1);
            EXPECT_TRUE(flagged);
            EXPECT_GE(j_at, 0);
            if (j_at >= 0) {
                EXPECT_GE(rec.votes[q][j_at], 1);
            }
        }
    }
    // Totals are the sum of the answers' votes and of the callers' flags: no vote twice.
    for (int q = 0; q < rec.question_count; ++q) {
        int flags = 0, sum = 0;
        for (int u = 0; u < rec.caller_count; ++u) flags += rec.voted[u][q];
        for (int j = 0; j < rec.answer_count[q]; ++j) sum += rec.votes[q][j];
        EXPECT_EQ(flags, rec.total_votes[q]) << q;
        EXPECT_EQ(sum, rec.total_votes[q]) << q;
    }
    for (const std::string& name : ledger.turned_away) EXPECT_LT(booth_record_find_caller(rec, name.c_str()), 0);
    std::cerr << "soak: " << acknowledged << " acknowledged, " << refused << " told, " << unknown
              << " cut short by a kill, " << ledger.turned_away.size() << " callers turned away; booth "
              << rec.question_count << " questions, " << rec.caller_count << " callers\n";
    EXPECT_GT(acknowledged, 0);
}
