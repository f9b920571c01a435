// The first words reach the caller before the booth does its slow start-up
// work: a caller it has not seen gets the sign-on before the row saved for
// them (two fsyncs), and before anything the caller types is read.
#include <gtest/gtest.h>

#include <string>

#include "booth/booth.h"
#include "tests/booth/booth_fixture.h"

using namespace booth_testing;

namespace {

class SignOn : public BoothTest {};

TEST_F(SignOn, ReachesANewCallerBeforeTheirRowIsSaved) {
    BoothFile rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    add_question(rec, "Colour", "Ann", "Best colour?", {"Red", "Blue"});
    add_caller(rec, "Ann");
    store(rec);
    caller("New Caller");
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

}  // namespace
