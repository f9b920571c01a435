// The scratch node directory of the drop-file tests.
#include "tests/dropfile/dropfile_test.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace porticora::testing {

namespace fs = std::filesystem;

// Joins the build-time DROPFILE_DATA_DIR with a relative path and does not check that the file
// exists; put_fixture is where a missing fixture gets reported.
std::string fixture_path(const std::string& relative) {
    return std::string(DROPFILE_DATA_DIR) + "/" + relative;
}

void DropFileTest::SetUp() {
    KitTest::SetUp();
    // mkdtemp replaces the six X's in place, so the pattern is copied into a writable buffer with
    // a NUL at its end instead of being passed from the std::string.
    std::string pattern = (fs::temp_directory_path() / "qdrop-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // A failed ASSERT in SetUp ends SetUp, and the test body does not run.
    ASSERT_NE(::mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    // The kit's fixed-size drop_file_dir must hold this path with room to spare for a file name
    // after it. Without this check, the snprintf in read_from would silently cut a long temporary
    // path.
    ASSERT_LT(dir.size(), sizeof door_state.drop_file_dir - 20) << "temporary directory path too long";
}

void DropFileTest::TearDown() {
    std::error_code ec;
    // The error_code overload does not throw when the directory is already gone, as it is after
    // RewriteThatCannotBeDoneLeavesNothingHalfWritten removes it.
    fs::remove_all(dir, ec);
    KitTest::TearDown();
}

void DropFileTest::put(const std::string& name, const std::string& bytes) {
    // trunc replaces an earlier file of the same name, and binary mode writes CR LF, Ctrl-Z and
    // NUL bytes exactly as given.
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string DropFileTest::get(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DropFileTest::exists(const std::string& name) const {
    return fs::exists(dir + "/" + name);
}

std::string DropFileTest::put_fixture(const std::string& fixture, const std::string& as_name) {
    std::ifstream in(fixture_path(fixture), std::ios::binary);
    EXPECT_TRUE(in.good()) << fixture;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With no as_name, the fixture's own file name is used, so "synchronet/dos-remote/DOOR.SYS" is
    // stored as "DOOR.SYS".
    std::string name = as_name.empty() ? fs::path(fixture).filename().string() : as_name;
    put(name, bytes);
    return bytes;
}

int DropFileTest::read_from(const std::string& argument) {
    // The argument becomes the directory the kit reads from; snprintf cuts anything longer than
    // the buffer.
    std::snprintf(door_state.drop_file_dir, sizeof door_state.drop_file_dir, "%s", argument.c_str());
    return exit_of([] { read_drop_file(); });
}

int DropFileTest::read() {
    return read_from(dir);
}

std::string lines(const std::vector<std::string>& items, const std::string& eol) {
    std::string s;
    for (const auto& item : items) s += item + eol;
    return s;
}

// Empty input gives no lines. A last piece without '\n' is kept as it is, so "a\r\nb" gives
// {"a\r\n", "b"}.
std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
        out.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return out;
}

}  // namespace porticora::testing
