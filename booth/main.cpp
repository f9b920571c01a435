// Quorix: the voting booth door.
#include <getopt.h>

#include <cstdio>
#include <vector>

#include "booth/booth.h"
#include "porticora/porticora.h"

namespace {

const char kUsage[] =
    "usage: quorix [NODE_DIRECTORY | DROP_FILE]\n"
    "       quorix --help | --version\n"
    "\n"
    "The voting-booth door. The BBS starts it with the directory where it left\n"
    "the drop file (DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS,\n"
    "DOOR32.SYS, with EXITINFO.BBS; BBSDEV.DRP through BBSDEV_DRP), or with the\n"
    "drop file itself; without it the working directory is searched. Further\n"
    "arguments (a node number some BBSes add) are written to the log, not used.\n"
    "quorix.bbs, the booth's data file, is kept in the working directory.\n"
    "\n"
    "  -h, --help       this text\n"
    "      --version    the version\n"
    "\n"
    "Settings: PORTICORA_LINE (the caller's line: a device, fd:N, stdio,\n"
    "listen:[HOST:]PORT, connect:HOST:PORT), PORTICORA_TELNET, PORTICORA_LOCAL,\n"
    "PORTICORA_CHARSET, PORTICORA_CLOCK_RATE, PORTICORA_LOG, PORTICORA_SYSOP_SOCKET;\n"
    "QUORIX_STYLE (classic or modern: the booth's face), QUORIX_ADD_LEVEL (the\n"
    "lowest security level that may add a question).\n"
    "See quorix(1).\n";

enum { kVersion = 256 };

}  // namespace

int main(int argc, char** argv) {
    // A BBS passes a directory or a file and perhaps a node number, never an
    // option: anything else that starts with a dash is a mistyped command line,
    // not a directory to search ("--" ends the options, for a name that starts
    // with one).
    const option kLong[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0}};
    for (int c; (c = ::getopt_long(argc, argv, "h", kLong, nullptr)) != -1;) {
        switch (c) {
            case 'h':
                std::fputs(kUsage, stdout);
                return 0;
            case kVersion:
                std::fputs("quorix " QUORIX_VERSION "\n", stdout);
                return 0;
            default:  // getopt_long has named the option
                std::fputs(kUsage, stderr);
                return 2;
        }
    }
    std::vector<char*> operands{argv[0]};
    for (int i = optind; i < argc; ++i) operands.push_back(argv[i]);
    operands.push_back(nullptr);
    porticora::install_real_services();
    return booth_main(static_cast<int>(operands.size() - 1), operands.data());
}
