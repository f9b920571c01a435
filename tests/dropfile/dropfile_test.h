// A scratch node directory for drop-file tests: put files in, run the kit's
// read_drop_file / write_drop_file in-process with the doubles, read files back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/doubles.h"

namespace porticora::testing {

class DropFileTest : public KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes (or, for get, reads) a file in the node directory.
    void put(const std::string& name, const std::string& bytes);
    std::string get(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Copies one file of tests/data/dropfiles (e.g. "synchronet/dos-remote/DOOR.SYS").
    std::string put_fixture(const std::string& fixture, const std::string& as_name = "");

    // Points the kit at the node directory and reads; returns the errorlevel
    // when the program ended (a fatal error), else -1.
    int read();
    int read_from(const std::string& argument);
    void write() { write_drop_file(); }

    std::string dir;  // no trailing slash
};

// The lines given, each ended with eol.
std::string lines(const std::vector<std::string>& items, const std::string& eol = "\r\n");
// A file cut into its lines, each with its own line end.
std::vector<std::string> split_lines(const std::string& bytes);

// Where the copied fixtures live.
std::string fixture_path(const std::string& relative);

}  // namespace porticora::testing
