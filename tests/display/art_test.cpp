// Real display art drawn on the local screen and compared, cell by cell, with
// the screen a real terminal shows for the same file (captured once into the
// .ref files beside the art; see tests/data/art/README.md).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/display/display_support.h"

namespace porticora::testing {
namespace {

struct RefCell {
    uint8_t ch, attr;
};

std::vector<std::vector<RefCell>> load_ref(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::vector<RefCell>> rows;
    std::string line;
    while (std::getline(f, line)) {
        std::vector<RefCell> row;
        for (size_t i = 0; i + 4 <= line.size(); i += 4)
            row.push_back({static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)),
                           static_cast<uint8_t>(std::stoul(line.substr(i + 2, 2), nullptr, 16))});
        rows.push_back(row);
    }
    return rows;
}

struct ArtCase {
    const char* file;
    // Blank cells of rows that scrolled in: the PC console fills them with the
    // current attribute, a terminal with its default colours. Only their
    // character is compared.
    int blank_fill_cells;
};

void PrintTo(const ArtCase& c, std::ostream* os) {
    *os << c.file;
}

std::string show_art(const std::string& path) {
    door_state.exitinfo_read = 1;  // no paging
    door_state.user_attribute = 0;
    return door_show_file(path.c_str()) == 1 ? "" : "not shown";
}

class RealArt : public DisplayTest, public ::testing::WithParamInterface<ArtCase> {};

TEST_P(RealArt, MatchesARealTerminal) {
    const std::string file = std::string(ART_DIR) + "/" + GetParam().file;
    const auto ref = load_ref(file + ".ref");
    ASSERT_EQ(ref.size(), 23u);
    ASSERT_EQ(show_art(file), "");
    int blank_fill = 0;
    std::string diffs;
    for (int y = 1; y <= 23; ++y) {
        for (int x = 1; x <= 80; ++x) {
            const Cell c = screen.cell(x, y);
            const RefCell r = ref[static_cast<size_t>(y - 1)][static_cast<size_t>(x - 1)];
            if (c.ch == r.ch && c.attr == r.attr) continue;
            if (c.ch == r.ch && c.ch == ' ' && r.attr == 0x07) {
                ++blank_fill;
                continue;
            }
            char b[64];
            std::snprintf(b, sizeof b, "(%d,%d) %02X/%02X want %02X/%02X ", x, y, c.ch, c.attr, r.ch, r.attr);
            if (diffs.size() < 400) diffs += b;
        }
    }
    EXPECT_EQ(diffs, "");
    EXPECT_EQ(blank_fill, GetParam().blank_fill_cells);
}

const ArtCase kArt[] = {
    {"FEEDBACK.ANS", 0},
    {"CONFIG.ANS", 0},
    {"FILEINFO.ANS", 0},
    {"NEWSETUP.ANS", 0},
    {"COOL.ANS", 0},
    {"EDITHELP.ANS", 0},
    {"NEWUSER.ANS", 0},
    {"SYSSTATS.ANS", 0},
    {"NICETRY.ANS", 0},
    {"MSGHDR.4.ans", 0},
    {"MMENU.ANS", 0},
    {"CFGNEWSC.ANS", 81},
    {"user_status_config.ans", 0},
    {"bs-ansilove.ans", 80},
    {"n-silove.ans", 588},
    {"MENU.ANS", 0},
};

std::string art_name(const std::string& file) {
    std::string n = file;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Files, RealArt, ::testing::ValuesIn(kArt),
                         [](const ::testing::TestParamInfo<ArtCase>& i) { return art_name(i.param.file); });

// Every art file, whatever the local screen makes of it, reaches the caller
// byte for byte. The one with stray ^V bytes among its ANSI is read as AVATAR
// locally (both languages are always interpreted) and still goes out unchanged.
class ArtToCaller : public DisplayTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ArtToCaller, ByteForByte) {
    const std::string file = std::string(ART_DIR) + "/" + GetParam();
    std::ifstream f(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.find('\0'), std::string::npos);
    ASSERT_EQ(show_art(file), "");
    EXPECT_TRUE(line.take() == bytes);
    EXPECT_EQ(emu_check_invariants(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, ArtToCaller,
                         ::testing::Values("FEEDBACK.ANS", "NICETRY.ANS", "n-silove.ans", "cl_-al05.ans", "MENU.ANS",
                                           "MENU.AVT"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return art_name(i.param); });

// The same menu drawn twice, once in ANSI and once in AVATAR (repeats, ^V^A
// colours, ^V^H moves, an area fill): both must give the same screen, and the
// ANSI one is the screen a real terminal shows.
TEST_F(DisplayTest, AvatarMenuDrawsLikeItsAnsiTwin) {
    ASSERT_EQ(show_art(std::string(ART_DIR) + "/MENU.ANS"), "");
    std::vector<Cell> ansi;
    for (int y = 1; y <= 23; ++y)
        for (int x = 1; x <= 80; ++x) ansi.push_back(screen.cell(x, y));
    const int ansi_x = screen.wherex(), ansi_y = screen.wherey();

    screen.textattr(0x07);
    screen.clrscr();
    ASSERT_EQ(show_art(std::string(ART_DIR) + "/MENU.AVT"), "");
    std::vector<Cell> avatar;
    for (int y = 1; y <= 23; ++y)
        for (int x = 1; x <= 80; ++x) avatar.push_back(screen.cell(x, y));
    EXPECT_TRUE(avatar == ansi);
    EXPECT_EQ(screen.wherex(), ansi_x);
    EXPECT_EQ(screen.wherey(), ansi_y);
}

}  // namespace
}  // namespace porticora::testing
