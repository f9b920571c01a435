// Shared pieces of the display tests.
#include "tests/display/display_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace porticora::testing {

std::string window_text(const TextConsole& c) {
    std::vector<std::string> rows;
    // Only rows 1-23 are read, so the status rows 24 and 25 never appear in the text.
    for (int y = 1; y <= 23; ++y) rows.push_back(screen_row(c, y));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += '\n';
        out += rows[i];
    }
    return out;
}

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "display-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer it is given, so tmpl's own data is passed and
    // then kept as the path.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::write(const std::string& name, const std::string& bytes) const {
    const std::string p = path_ + "/" + name;
    // Parent directories are made first, so names such as "BBS.DIR/MENU.ASC" can be written.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

void DisplayTest::SetUp() {
    KitTest::SetUp();
    // The emulator is cleared before the remote start and screen reset so no sequence left by an
    // earlier test is open.
    emu_state_clear();
    start_remote(2400, true, false);
    screen.textattr(0x07);
    screen.clrscr();
    // Taken after the clear, so later checks can show that emulation left rows 24 and 25 alone.
    status_at_start = status_rows();
    // Emptied last, so take() in a test returns only what that test made the door send.
    line.sent.clear();
}

void DisplayTest::feed(const std::string& bytes) {
    for (unsigned char b : bytes) door_emulate_char(b);
}

std::vector<Cell> DisplayTest::status_rows() const {
    std::vector<Cell> cells;
    for (int y = 24; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) cells.push_back(screen.cell(x, y));
    return cells;
}

}  // namespace porticora::testing
