// The first words reach the caller before the booth does its slow start-up
// work: a caller it has not seen gets the sign-on, and the whole first screen,
// before the row saved for them (two fsyncs), and that row is on disk before
// anything the caller types is read.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "booth/booth.h"
#include "tests/booth/booth_fixture.h"

using namespace booth_testing;

namespace {

// A booth that knows Ann, called by somebody it has not seen.
class NewCallerTest : public BoothTest {
protected:
    void a_booth_and_a_new_caller() {
        BoothFile rec;
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        add_question(rec, "Colour", "Ann", "Best colour?", {"Red", "Blue"});
        add_caller(rec, "Ann");
        store(rec);
        caller("New Caller");
    }
};

class SignOn : public NewCallerTest {};

TEST_F(SignOn, ReachesANewCallerBeforeTheirRowIsSaved) {
    a_booth_and_a_new_caller();
    bool flushed = false, row_on_disk = false;
    std::string sent_then;
    line.on_flush = [&] {
        if (flushed) return;
        flushed = true;
        sent_then = line.sent;
        row_on_disk = booth_record_find_caller(stored(), "New Caller") >= 0;
    };
    script({"Q"});
    run();
    line.on_flush = nullptr;
    ASSERT_TRUE(flushed);
    EXPECT_NE(sent_then.find("[Quorix 3.20] Polls by and for the callers of this board\n\r"), std::string::npos)
        << sent_then;
    EXPECT_FALSE(row_on_disk) << "the row was saved before the first words went out";
    EXPECT_GE(booth_record_find_caller(stored(), "New Caller"), 0) << "the row is saved all the same";
}

struct Face {
    const char* style;  // QUORIX_STYLE
    const char* prompt;
};

void PrintTo(const Face& f, std::ostream* os) {
    *os << f.style;
}

class FirstScreen : public NewCallerTest, public ::testing::WithParamInterface<Face> {};

TEST_P(FirstScreen, ReachesANewCallerBeforeTheirRowIsSavedAndTheRowBeforeTheFirstKey) {
    host.environment["QUORIX_STYLE"] = GetParam().style;
    a_booth_and_a_new_caller();
    const auto row_on_disk = [&] { return booth_record_find_caller(stored(), "New Caller") >= 0; };
    // Whether the row was on disk when the menu's prompt went out (the line
    // hands its bytes over at a flush or a wait), and at the first wait: the
    // script types there.
    std::vector<bool> at_prompt, at_first_wait;
    const auto prompt_out = [&] {
        if (at_prompt.empty() && line.sent.find(GetParam().prompt) != std::string::npos)
            at_prompt.push_back(row_on_disk());
    };
    line.on_flush = prompt_out;
    const auto typing = host.on_wait;
    host.on_wait = [&, typing] {
        prompt_out();
        if (at_first_wait.empty()) at_first_wait.push_back(row_on_disk());
        typing();
    };
    script({"Q"});
    EXPECT_EQ(run(), 10);
    line.on_flush = nullptr;
    ASSERT_EQ(at_prompt.size(), 1u) << line.sent;
    EXPECT_FALSE(at_prompt[0]) << "the menu waited for the row to be saved";
    ASSERT_EQ(at_first_wait.size(), 1u);
    EXPECT_TRUE(at_first_wait[0]) << "the caller could type before the row was saved";
}

INSTANTIATE_TEST_SUITE_P(Faces, FirstScreen,
                         ::testing::Values(Face{"classic", "Select Command ("}, Face{"modern", "Select command ["}),
                         [](const auto& face) { return std::string(face.param.style); });

}  // namespace
