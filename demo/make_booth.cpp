// make_booth OUT: writes the demo's quorix.bbs with two sample questions, so
// that "vote" has something to offer on the first demo call (no votes yet: the
// demo caller's are the first). Built on the door's own record layout; the
// same bytes on every build.
#include <cstdio>

#include "booth/record.h"

namespace {

struct Sample {
    const char* title;
    const char* question;
    const char* answers[4];
};

constexpr const char* kCreator = "Demo Sysop";  // the demo caller, named as the door names him

constexpr Sample kSamples[] = {
    {"Favourite way to call",
     "How do you reach a BBS these days?",
     {"Telnet client", "Modem on a real phone line", "Web terminal", "Packet radio"}},
    {"Door games",
     "Which kind of door do you play most?",
     {"Space trading", "Fantasy adventure", "Trivia and puzzles", "Voting booths, of course"}},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_booth OUT\n");
        return 2;
    }
    static BoothFile rec{};
    for (const Sample& s : kSamples) {
        const int q = rec.question_count++;
        booth_copy_text(rec.title[q], s.title);
        booth_copy_text(rec.creator[q], kCreator);
        booth_copy_text(rec.question[q], s.question);
        for (const char* answer : s.answers) booth_copy_text(rec.answer[q][rec.answer_count[q]++], answer);
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(&rec, sizeof rec, 1, out) != 1 || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
