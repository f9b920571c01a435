// Quorix: the voting booth door.
#include <cstdio>
#include <cstring>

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
    "drop file itself; without it the working directory is searched. quorix.bbs,\n"
    "the booth's data file, is kept in the working directory.\n"
    "\n"
    "Settings: PORTICORA_LINE (the caller's line: a device, fd:N, stdio,\n"
    "listen:[HOST:]PORT, connect:HOST:PORT), PORTICORA_TELNET, PORTICORA_LOCAL,\n"
    "PORTICORA_CHARSET, PORTICORA_CLOCK_RATE, PORTICORA_LOG, PORTICORA_SYSOP_SOCKET.\n"
    "See quorix(1).\n";

}  // namespace

int main(int argc, char** argv) {
    // These two words are never a drop-file directory: a sysop asks with them.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("quorix " QUORIX_VERSION "\n", stdout);
        return 0;
    }
    porticora::install_real_services();
    return booth_main(argc, argv);
}
