// The FTN writer and readers from a shell, for the loopback test with the real
// mailer and tosser:
//   ftn_probe post SPOOL FROM TO PKTPASSWORD AREA SEQUENCE   prints the packet's path
//   ftn_probe find MSGDIR FROM SEQUENCE                      exit 0 when a stored message
//       carries exactly the form `post` wrote, with its MSGID; prints where, PATH and SEEN-BY
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "kit/platform/files.h"
#include "net/packet.h"
#include "net/poll_form.h"
#include "net/stored_message.h"

namespace {

// Builds the one fixed form that both subcommands share. `post` encodes it, and `find` rebuilds it
// from the same FROM and SEQUENCE and compares field by field, so a change here changes both sides
// at once. The key origin is the sender and the key serial is fixed at 7, so only FROM and
// SEQUENCE differ between runs.
PollForm sample(const FtnAddress& from, uint64_t sequence) {
    PollForm f;
    f.key_origin = from;
    f.key_serial = 7;
    f.from = from;
    f.sequence = sequence;
    f.title = "Shared across boards";
    f.question = "Which mail carries polls best?";
    f.creator = "Sysop Two";
    f.picks = 2;
    f.closes = PollUtcMinute{2030, 1, 31, 23, 59};
    f.results = PollResults::kAfterVote;
    f.voters = 4;
    f.votes = {{"Echomail", 3}, {"Netmail", 1}, {"Caf\x82 chatter", 2}};
    return f;
}

// Prints the usage line to stderr and returns 2. That code covers every malformed command line: a
// wrong argument count or an address that does not parse.
int usage() {
    std::fprintf(stderr, "usage: ftn_probe post SPOOL FROM TO PKTPASSWORD AREA SEQUENCE | find MSGDIR FROM SEQUENCE\n");
    return 2;
}

}  // namespace

// Dispatches on argv[1] and requires an exact argument count for each subcommand; anything else
// falls through to usage.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    if (cmd == "post" && argc == 8) {
        auto from = ftn_address_parse(argv[3]), to = ftn_address_parse(argv[4]);
        if (!from || !to) return usage();
        // The decimal sequence is parsed the same way in `find`, so both sides derive the same
        // number from the same text.
        const uint64_t seq = std::strtoull(argv[7], nullptr, 10);
        const PollForm form = sample(*from, seq);
        std::string why;
        auto body = poll_form_encode(form, &why);
        if (!body) return std::fprintf(stderr, "encode: %s\n", why.c_str()), 1;
        // The packet time is the current UTC time from gmtime_r. tm_year counts from 1900 and
        // tm_mon from 0, hence the +1900 and +1 below.
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        FtnPacketOut p;
        p.orig = *from;
        p.dest = *to;
        p.time = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        p.password = argv[5];
        p.area = argv[6];
        FtnEchoOut m;
        m.from_name = "Quorix";
        m.subject = "Poll: " + form.title;
        // The MSGID serial is derived only from the sender text as typed, the form's key and the
        // sequence, so `find` can recompute it without the packet.
        m.msgid_serial = ftn_msgid_serial(argv[3], poll_form_key(form), seq);
        m.body = *body;
        m.origin_text = "Quorix loopback";
        p.messages.push_back(m);
        auto bytes = ftn_packet_build(p, &why);
        if (!bytes) return std::fprintf(stderr, "build: %s\n", why.c_str()), 1;
        // The current time, cut to 32 bits, is the number the packet file is named after; the path
        // the writer chose is printed for the calling test.
        auto path = ftn_packet_write(argv[2], *bytes, static_cast<uint32_t>(now));
        if (!path) return std::perror("write"), 1;
        std::printf("%s\n", path->c_str());
        return 0;
    }
    if (cmd == "find" && argc == 5) {
        auto from = ftn_address_parse(argv[3]);
        if (!from) return usage();
        const uint64_t seq = std::strtoull(argv[4], nullptr, 10);
        const PollForm want = sample(*from, seq);
        // Eight hex digits and the terminator: the serial is zero-padded, e.g. 0xabc gives
        // "00000abc", so the text matches the "ADDRESS SERIAL" form of the MSGID kludge.
        char serial[9];
        std::snprintf(serial, sizeof serial, "%08x", ftn_msgid_serial(argv[3], poll_form_key(want), seq));
        const std::string msgid = std::string(argv[3]) + " " + serial;
        const std::string dir = argv[2];
        // Stored messages are walked in number order. A file that cannot be read, decoded or
        // parsed as a form is skipped, with the reason on stderr for the last two, so unrelated or
        // damaged messages in the area never end the search.
        for (uint32_t n : ftn_stored_numbers(dir)) {
            const std::string name = dir + "/" + std::to_string(n) + ".msg";
            // Each file is read with a cap of 1u << 20 bytes (1 MiB).
            auto bytes = porticora::files::read_all(name, 1u << 20);
            if (!bytes) continue;
            std::string why;
            auto msg = ftn_stored_read(*bytes, &why);
            if (!msg) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
                continue;
            }
            const FtnEchoText text = ftn_echo_text_split(msg->text);
            auto form = poll_form_parse(msg->text, &why);
            if (!form) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
                continue;
            }
            // A match needs the whole parsed form to equal the expected sample and the MSGID
            // kludge to equal the recomputed one. The first such message is printed with its PATH
            // and SEEN-BY lines, and the exit is 0.
            if (*form == want && text.kludge("MSGID") == msgid) {
                std::printf("%s\nPATH: %s\n", name.c_str(), text.kludge("PATH").value_or("").c_str());
                for (const std::string& s : text.seen_by) std::printf("%s\n", s.c_str());
                return 0;
            }
        }
        // No stored message matched: exit 1, kept apart from the usage code 2.
        return 1;
    }
    return usage();
}
