// A fixture for the booth's tests: the kit's doubles, a scratch working
// directory for quorix.bbs, a caller on a fake line, and a script of what the
// caller types, one piece each time the door waits for input.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "booth/booth.h"
#include "tests/support/booth_records.h"
#include "tests/support/doubles.h"

namespace booth_testing {

// A scratch directory made current for the life of the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_cwd_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

using booth_records::add_question;
using booth_records::empty_record;
using booth_records::record_of;
inline std::string record_bytes(const BoothFile& rec) {
    return booth_records::bytes_of(rec);
}
int add_caller(BoothFile& rec, const char* name);

// The booth's invariants: totals equal the sum of the votes and the number of
// callers flagged; flags are 0 or 1; no caller twice. Empty when they hold.
std::string invariant_faults(const BoothFile& rec);

class BoothTest : public porticora::testing::KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A remote caller at 2400 bps; start-up has sent colour 7 already.
    void caller(const char* name, bool ansi = true, const char* sysop = "Jane Doe");
    // What the caller types: one piece each time the door waits with nothing to
    // read. When the script is used up the caller hangs up.
    void script(const std::vector<std::string>& pieces);
    // Runs the door; its errorlevel, or -1 when it returned.
    int run();

    void store(const BoothFile& rec) { write_file("quorix.bbs", record_bytes(rec)); }
    BoothFile stored() { return record_of(read_file("quorix.bbs")); }

    ScratchDir* dir = nullptr;
    std::deque<std::string> pieces;
};

}  // namespace booth_testing
