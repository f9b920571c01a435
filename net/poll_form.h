// The text form of one shared question's state, as it travels in an echomail
// body: line-based, versioned, readable in any mail reader, and checked whole
// by a CRC-32 on its last line. docs/inter-bbs.md ("The message form") is its
// definition; this is the one encoder and the one strict parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"

inline constexpr int kPollFormVersion = 1;
inline constexpr size_t kPollFormMaxAnswers = 64;
inline constexpr size_t kPollFormMaxText = 59;  // titles, questions, answers (the booth's slots)
inline constexpr size_t kPollFormMaxName = 35;  // creators
inline constexpr uint32_t kPollFormMaxCount = 1000000;
inline constexpr uint64_t kPollFormMaxSequence = 999999999999999999ull;  // 18 digits
inline constexpr size_t kPollFormMaxBytes = 16 * 1024;

enum class PollResults : uint8_t { kAfterVote, kAlways, kAfterClose, kSysop };
enum class PollMark : uint8_t { kOpen, kClosed, kDeleted };

struct PollUtcMinute {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    bool operator==(const PollUtcMinute&) const = default;
};

struct PollVote {
    std::string answer;  // keyed by its text
    uint32_t count = 0;
    bool operator==(const PollVote&) const = default;
};

struct PollForm {
    FtnAddress key_origin;  // the creating board: the owner
    uint32_t key_serial = 0;
    FtnAddress from;        // the board whose vote vector this is
    uint64_t sequence = 0;  // from's message number for this question, from 1
    std::string title, question, creator;
    // The options and mark as the sender holds them; only the owner's count.
    int picks = 1;
    std::optional<PollUtcMinute> closes;  // nothing: never
    PollResults results = PollResults::kAfterVote;
    PollMark mark = PollMark::kOpen;
    uint32_t voters = 0;          // from's callers who voted on it
    std::vector<PollVote> votes;  // every answer from knows, with its callers' count
    bool operator==(const PollForm&) const = default;
};

// "ORIGIN#SERIAL", e.g. "1:1/2#17".
std::string poll_form_key(const PollForm& f);

// The form's lines, each ended by CR (FTN's line end). Nothing with *why when
// a value could not be read back the same (too long, empty where it must not
// be, a control character, an answer twice): the caller's data is wrong.
std::optional<std::string> poll_form_encode(const PollForm& f, std::string* why = nullptr);

// The form from a message's text (AREA line, kludges, SEEN-BY, tear and
// origin lines around it are passed over; lines may end with CR, LF or CR LF).
// Nothing with *why at the first fault: the message is then not used at all.
std::optional<PollForm> poll_form_parse(std::string_view text, std::string* why);
