// Many nodes on one quorix.bbs: eight copies of the door at once, each a caller
// voting, some adding questions and answers, the sysop deleting; and the door
// killed while it saves.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "booth/record.h"
#include "tests/support/booth_calls.h"
#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"

using namespace porticora::e2e;
using namespace booth_records;

namespace {

void add_question(BoothFile& rec, const std::string& title, int answers) {
    const int n = rec.question_count++;
    booth_copy_text(rec.title[n], title.c_str());
    booth_copy_text(rec.creator[n], "Bob");
    booth_copy_text(rec.question[n], (title + "?").c_str());
    for (int j = 0; j < answers; ++j)
        booth_copy_text(rec.answer[n][rec.answer_count[n]++], ("A" + std::to_string(j)).c_str());
}

// The booth's invariants, as text; empty when they hold.
std::string faults(const BoothFile& rec) {
    std::string out;
    for (int q = 0; q < rec.question_count; ++q) {
        int sum = 0, flags = 0;
        for (int j = 0; j < rec.answer_count[q]; ++j) sum += rec.votes[q][j];
        for (int u = 0; u < rec.caller_count; ++u) flags += rec.voted[u][q] != 0;
        if (sum != rec.total_votes[q] || flags != rec.total_votes[q])
            out += std::string(rec.title[q]) + ": total " + std::to_string(rec.total_votes[q]) + " votes " +
                   std::to_string(sum) + " flags " + std::to_string(flags) + "; ";
    }
    return out;
}

// One node's caller, driven one step at a time so that all nodes overlap.
struct Node {
    std::unique_ptr<Door> door;
    std::string name;
    std::vector<std::string> voted_on;  // titles
};

// The caller votes on the question listed as `number`, choosing answer
// `answer` (1-based) or, with other set, adding it.
void vote(Node& n, int number, const std::string& title, const std::string& answer) {
    n.door->send("V");
    n.door->read_until("main menu: ");
    n.door->send(std::to_string(number) + "\r");
    n.door->read_until("to pass: ");
    n.door->send(answer + "\r");
    if (answer == "O") {
        n.door->read_until("answer?\n\r");
        n.door->send("From " + n.name + "\r");
    }
    n.door->read_until("Press any key to continue...");
    n.door->send(" ");
    n.door->read_until("main menu: ");
    n.door->send("\r");
    n.door->read_until("mins)\n\r");
    n.voted_on.push_back(title);
}

}  // namespace

TEST(BoothNodes, EightDoorsAtOnceLoseNoVote) {
    const std::string shared = (std::filesystem::temp_directory_path() / "quorix-nodes-XXXXXX").string();
    std::string dir = shared;
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    struct Cleanup {
        std::string d;
        ~Cleanup() { std::filesystem::remove_all(d); }
    } cleanup{dir};

    BoothFile start = empty_record();
    for (int q = 1; q <= 6; ++q) add_question(start, "Topic " + std::to_string(q), 3);
    {
        Door writer(dir);
        writer.write_file("quorix.bbs", bytes_of(start));
    }
    constexpr int kNodes = 8;
    std::vector<Node> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        Node& n = nodes[i];
        n.door = std::make_unique<Door>(dir);
        const std::string node_dir = "node" + std::to_string(i + 1);
        std::filesystem::create_directory(dir + "/" + node_dir);
        DorinfoCaller c;
        if (i == 0) {
            c.first = "JANE";  // the sysop
            c.last = "DOE";
        } else {
            c.first = "CALLER";
            c.last = std::string(1, char('A' + i));
        }
        n.name = i == 0 ? "Jane Doe" : "Caller " + std::string(1, char('A' + i));
        n.door->write_file(node_dir + "/DORINFO1.DEF", dorinfo1(c));
        n.door->start({node_dir});
        n.door->read_until("mins)\n\r");
    }
    // Round one: everyone votes on topics 2 to 4 (listed as 2, then 3, then 4,
    // since each vote leaves the list numbers as they are).
    for (int t = 2; t <= 4; ++t)
        for (int i = 0; i < kNodes; ++i)
            vote(nodes[i], t, "Topic " + std::to_string(t), std::to_string(1 + (i + t) % 3));
    // Callers 1 and 2 add questions, caller 3 answers "Other" on topic 5.
    for (int i : {1, 2}) {
        booth_calls::type_question(*nodes[i].door, "New from " + nodes[i].name, "Really?", "Yes");
    }
    vote(nodes[3], 5, "Topic 5", "O");
    // Each adder votes on its own question: every door sees the file as it
    // stands, so the first one added is number 7 and the second number 8.
    vote(nodes[1], 7, "New from " + nodes[1].name, "1");
    vote(nodes[2], 8, "New from " + nodes[2].name, "1");
    // The sysop deletes topic 1, which nobody voted on, and topic 2.
    for (int number : {2, 1}) {
        Door& d = *nodes[0].door;
        d.send("D");
        d.read_until("delete: ");
        d.send(std::to_string(number) + "\r");
        d.read_until("(Y/N)\n\r");
        d.send("Y");
        d.read_until("mins)\n\r");
    }
    // Everyone leaves at once: eight saves race for the file.
    for (auto& n : nodes) n.door->send("Q");
    for (auto& n : nodes) EXPECT_EQ(n.door->wait_exit(), 10) << n.name;

    Door reader(dir);
    const std::string bytes = *reader.read_file("quorix.bbs");
    ASSERT_EQ(bytes.size(), kBoothFileSize);
    BoothFile after = record_of(bytes);
    EXPECT_EQ(faults(after), "");
    EXPECT_EQ(after.caller_count, kNodes);
    EXPECT_EQ(find_title(after, "Topic 1"), -1);
    EXPECT_EQ(find_title(after, "Topic 2"), -1);
    EXPECT_EQ(after.question_count, 6);  // 6 - 2 deleted + 2 added
    for (const Node& n : nodes) {
        const int u = booth_record_find_caller(after, n.name.c_str());
        ASSERT_GE(u, 0) << n.name;
        for (const std::string& title : n.voted_on) {
            const int q = find_title(after, title);
            if (q < 0) continue;  // deleted by the sysop: its votes went with it
            EXPECT_EQ(after.voted[u][q], 1) << n.name << " on " << title;
        }
    }
    const int t3 = find_title(after, "Topic 3");
    ASSERT_GE(t3, 0);
    EXPECT_EQ(after.total_votes[t3], kNodes);
    const int t5 = find_title(after, "Topic 5");
    ASSERT_GE(t5, 0);
    EXPECT_EQ(after.answer_count[t5], 4);
    EXPECT_STREQ(after.answer[t5][3], "From Caller D");
    EXPECT_EQ(after.votes[t5][3], 1);
}

TEST(BoothNodes, ADoorKilledWhileSavingLeavesTheOldRecordOrTheNew) {
    BoothFile start = empty_record();
    add_question(start, "Topic", 2);
    for (int round = 0; round < 20; ++round) {
        Door door;
        door.write_file("quorix.bbs", bytes_of(start));
        door.write_file("DORINFO1.DEF", dorinfo1({}));
        door.start();
        door.read_until("mins)\n\r");
        door.send("V");
        door.read_until("main menu: ");
        door.send("1\r");
        door.read_until("to pass: ");
        door.send("2\r");
        door.read_until("continue...");
        door.send(" ");
        door.read_until("main menu: ");
        door.send("\r");
        door.read_until("mins)\n\r");
        door.send("Q");
        // The save follows this text at once; the kill lands before, in or after it.
        door.read_until("Returning you to");
        if (round % 2) door.read_until("...\n\r");
        door.signal(SIGKILL);
        door.wait_exit();
        const std::string bytes = *door.read_file("quorix.bbs");
        ASSERT_EQ(bytes.size(), kBoothFileSize) << "round " << round;
        BoothFile after = record_of(bytes);
        ASSERT_EQ(faults(after), "") << "round " << round;
        if (after.caller_count == 0) {
            EXPECT_EQ(bytes, bytes_of(start)) << "round " << round;
        } else {
            EXPECT_EQ(after.votes[0][1], 1) << "round " << round;
        }
    }
}
