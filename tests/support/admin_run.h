// quorix-admin run as a sysop runs it, in a directory of booth files: what it
// prints, its exit status, and the files it reads and leaves. The program is
// QUORIX_ADMIN_BINARY, which each test target that includes this defines.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace admin_run {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// In a forked child: becomes quorix-admin with args, working in dir.
[[noreturn]] inline void exec_admin(const std::string& dir, const std::vector<std::string>& args) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(QUORIX_ADMIN_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// The program with args, stdin fed from `input` (dir/.stdin; its output in
// dir/.stdout and dir/.stderr); bounded by the program's own waits.
inline Outcome admin(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "") {
    const std::string in = dir + "/.stdin", out = dir + "/.stdout", err = dir + "/.stderr";
    spit(in, input);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fds[3] = {::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                            ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i) ::dup2(fds[i], i);
        exec_admin(dir, args);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    Outcome r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace admin_run
