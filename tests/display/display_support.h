// Shared pieces of the display tests: a fixture with a remote caller and a
// clean window, a compact text form of the window, and scratch files.
#pragma once

#include <string>
#include <vector>

#include "kit/term/emulator.h"
#include "tests/support/doubles.h"

namespace porticora::testing {

// The window's rows 1-23 as text, trailing blanks and empty trailing rows
// dropped, rows joined by '\n'.
std::string window_text(const TextConsole& c);

// A scratch directory, removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// A remote ANSI caller at 2400 bps, a blank 23-row window, the emulator at its
// program-start values.
class DisplayTest : public KitTest {
protected:
    void SetUp() override;
    void feed(const std::string& bytes);
    // The status rows (24 and 25) as they stood after start-up.
    std::vector<Cell> status_rows() const;

    std::vector<Cell> status_at_start;
};

}  // namespace porticora::testing
