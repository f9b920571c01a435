// Doors of several nodes sharing one directory.
#include "tests/support/e2e_nodes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace porticora::e2e {

// Starts from a default-built DorinfoCaller, so every field except first and last keeps its
// default value.
DorinfoCaller named(const std::string& first, const std::string& last) {
    DorinfoCaller c;
    c.first = first;
    c.last = last;
    return c;
}

SharedDir::SharedDir(const std::string& stem) {
    // mkdtemp replaces the six X's in place inside path's buffer, so path ends up naming the
    // created directory. If it fails, only a test failure is recorded.
    path = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (!::mkdtemp(path.data())) ADD_FAILURE() << "no scratch directory";
}

SharedDir::~SharedDir() {
    // remove_all also removes every node directory and drop file the doors wrote inside it.
    std::filesystem::remove_all(path);
}

std::unique_ptr<Door> node_door(const std::string& shared, int node, const DorinfoCaller& c,
                                const std::map<std::string, std::string>& env) {
    auto door = std::make_unique<Door>(shared);
    const std::string node_dir = "node" + std::to_string(node);
    // The node directory has to exist before write_file can put the drop file there.
    std::filesystem::create_directories(shared + "/" + node_dir);
    door->write_file(node_dir + "/DORINFO1.DEF", dorinfo1(c));
    door->start({node_dir}, env);
    // Returns only after the menu prompt ending in "mins)\n\r" has been read.
    door->read_until("mins)\n\r");
    return door;
}

}  // namespace porticora::e2e
