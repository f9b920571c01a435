// The booth tests' fixture and record builders.
#include "tests/booth/booth_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace booth_testing {

// Remembers the working directory (or "/" if getcwd fails), makes a unique directory from the
// mkdtemp template and moves into it; any failure is reported through ADD_FAILURE rather than
// thrown, and a failed mkdtemp leaves path_ empty.
ScratchDir::ScratchDir() {
    char buf[4096];
    old_cwd_ = ::getcwd(buf, sizeof buf) ? buf : "/";
    std::string tmpl = (std::filesystem::temp_directory_path() / "booth-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : "";
    if (path_.empty() || ::chdir(path_.c_str()) != 0) ADD_FAILURE() << "no scratch directory";
}

// Goes back to the old directory before removing the scratch one; the error_code overload keeps
// remove_all from throwing inside a destructor, and an empty path_ is skipped.
ScratchDir::~ScratchDir() {
    if (::chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot leave scratch directory";
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int add_caller(BoothFile& rec, const char* name) {
    return booth_record_add_caller(rec, name);
}

// Returns an empty string for a consistent record; otherwise each fault is appended, ending in ";
// ".
std::string invariant_faults(const BoothFile& rec) {
    std::ostringstream out;
    if (rec.question_count < 0 || rec.question_count > kMaxQuestions)
        out << "question_count " << rec.question_count << "; ";
    if (rec.caller_count < 0 || rec.caller_count > kMaxCallers) out << "caller_count " << rec.caller_count << "; ";
    // Clamped so that a count already reported as out of range cannot index past the arrays below.
    const int qc = std::clamp<int>(rec.question_count, 0, kMaxQuestions);
    const int cc = std::clamp<int>(rec.caller_count, 0, kMaxCallers);
    for (int q = 0; q < qc; ++q) {
        int sum = 0, flagged = 0;
        for (int j = 0; j < rec.answer_count[q] && j < kMaxAnswers; ++j) sum += rec.votes[q][j];
        for (int u = 0; u < cc; ++u) {
            if (rec.voted[u][q] > 1) out << "flag " << u << "/" << q << " is " << int(rec.voted[u][q]) << "; ";
            flagged += rec.voted[u][q] != 0;
        }
        // Both the answers' vote sum and the number of callers flagged must equal total_votes:
        // votes {2,1,0} with total 3 needs exactly three callers flagged on that question.
        if (sum != rec.total_votes[q] || flagged != rec.total_votes[q])
            out << "question " << q << ": total " << rec.total_votes[q] << ", votes " << sum << ", flags " << flagged
                << "; ";
    }
    std::set<std::string> names;
    // set::insert reports false in .second for a name seen before, so each repeat is reported.
    for (int u = 0; u < cc; ++u)
        if (!names.insert(rec.caller_name[u]).second) out << "caller twice: " << rec.caller_name[u] << "; ";
    return out.str();
}

void BoothTest::SetUp() {
    KitTest::SetUp();
    dir = new ScratchDir;
    // On each wait, the next scripted piece is fed only once earlier input is consumed; an empty
    // script drops carrier to end the call, and the clock advances one tick per wait.
    host.on_wait = [this] {
        if (pieces.empty()) {
            line.carrier = false;
        } else if (line.input.empty()) {
            line.receive(pieces.front());
            pieces.pop_front();
        }
        clock.now += 1;
    };
}

void BoothTest::TearDown() {
    // Deleted before the kit's teardown so the working directory is restored and the scratch
    // directory removed first.
    delete dir;
    KitTest::TearDown();
}

void BoothTest::caller(const char* name, bool ansi, const char* sysop) {
    // Each call starts from a program's first state, also the second in a test.
    door_state_clear();
    emu_reset();
    line.sent.clear();
    line.calls.clear();
    line.input.clear();
    line.carrier = true;
    start_remote(2400, ansi);
    std::strcpy(door_state.user_name, name);
    std::strcpy(door_state.sysop_name, sysop);
    std::strcpy(door_state.bbs_name, "Example BBS");
    door_state.current_colour = 0x07;
}

void BoothTest::script(const std::vector<std::string>& list) {
    pieces.assign(list.begin(), list.end());
}

int BoothTest::run() {
    char prog[] = "quorix";
    char* argv[] = {prog, nullptr};
    return exit_of([&] { booth_main(1, argv); });
}

}  // namespace booth_testing
