// Several doors of one BBS on one quorix.bbs: a scratch directory they share,
// each node's door started in its own node directory with its own caller.
//
//   SharedDir shared;
//   auto one = node_door(shared.path, 1, named("ANN", "ONE"));
//   auto two = node_door(shared.path, 2, named("BOB", "TWO"));
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tests/support/e2e.h"

namespace porticora::e2e {

// The default caller under another name.
DorinfoCaller named(const std::string& first, const std::string& last);

// A scratch directory several doors share (TMPDIR/STEM-XXXXXX), removed at the end.
struct SharedDir {
    explicit SharedDir(const std::string& stem = "quorix-shared");
    ~SharedDir();
    SharedDir(const SharedDir&) = delete;
    SharedDir& operator=(const SharedDir&) = delete;
    std::string path;
};

// The door of node `node` (its drop file in shared/nodeN), started with env
// added and at the menu.
std::unique_ptr<Door> node_door(const std::string& shared, int node, const DorinfoCaller& c,
                                const std::map<std::string, std::string>& env = {});

}  // namespace porticora::e2e
