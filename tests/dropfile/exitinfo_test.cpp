// EXITINFO.BBS: every mapped field at its offset, written back with every
// other byte untouched, and the record-only and extended sizes.
#include <cstring>
#include <functional>

#include "tests/dropfile/dropfile_test.h"

namespace porticora::testing {
namespace {

// RAW rows are checked with memcmp against the file's bytes. That only matches when multi-byte
// numbers lie in memory in the file's little-endian order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "fields are compared with the file's bytes as they lie");

// One mapped field: file offset, and either a length-prefixed string of at most
// max characters or a number/byte block whose memory is its file encoding.
struct Row {
    size_t offset;
    int max;  // 0: raw bytes
    // Returns the address of the door_state member, looked up on each call.
    std::function<char*()> field;
    // The byte count compared for raw rows; text rows are compared as strings instead.
    size_t size;
};

// The lambda captures nothing because it names door_state directly, which lets every row be built
// from a plain list.
#define RAW(off, f)                                                                        \
    Row {                                                                                  \
        off, 0, [] { return reinterpret_cast<char*>(&door_state.f); }, sizeof door_state.f \
    }
#define TEXT(off, max, f)                                                                    \
    Row {                                                                                    \
        off, max, [] { return reinterpret_cast<char*>(&door_state.f); }, sizeof door_state.f \
    }

// Offsets lie within the 476-byte record. A text field takes one length byte plus max characters,
// so TEXT(6, 35, last_caller) spans bytes 6 to 41.
std::vector<Row> record_rows() {
    return {RAW(2, system_calls),         TEXT(6, 35, last_caller),       TEXT(170, 8, log_start_date),
            RAW(179, busy_counts),        TEXT(241, 35, user_name),       TEXT(277, 25, user_location),
            TEXT(303, 15, user_password), TEXT(319, 12, user_data_phone), TEXT(332, 12, user_home_phone),
            TEXT(345, 5, user_last_time), TEXT(351, 8, user_last_date),   RAW(360, user_attribute),
            RAW(361, user_flags),         RAW(365, user_credit),          RAW(367, user_pending),
            RAW(369, user_msgs_posted),   RAW(371, user_high_msg_read),   RAW(373, user_security),
            RAW(375, user_times_on),      RAW(377, user_uploads),         RAW(379, user_downloads),
            RAW(381, user_upload_kb),     RAW(383, user_download_kb),     RAW(385, user_today_kb),
            RAW(387, user_elapsed),       RAW(389, screen_length),        RAW(391, user_last_pwd_change),
            RAW(392, user_attribute2),    RAW(399, event_status),         TEXT(400, 5, event_start_time),
            RAW(406, event_params),       TEXT(409, 8, event_last_run),   RAW(418, mail_entered),
            TEXT(420, 5, login_time),     TEXT(426, 8, login_date),       RAW(435, minutes_left),
            RAW(437, login_seconds),      RAW(441, exit_credit),          RAW(445, exit_user_record),
            RAW(447, read_thru),          RAW(449, page_times),           RAW(451, down_limit),
            TEXT(453, 5, carry_text5),    TEXT(459, 15, carry_text15),    RAW(475, want_chat)};
}

// The extension starts at byte 476, right after the record, so each offset is written as 476 plus
// its place in the extension.
std::vector<Row> extension_rows() {
    std::vector<Row> rows = {RAW(476 + 0, ext_word0),
                             RAW(476 + 452, ext_byte452),
                             TEXT(476 + 453, 35, user_alias),
                             TEXT(476 + 489, 80, ext_text80),
                             TEXT(476 + 570, 8, user_first_call),
                             RAW(476 + 579, ext_bytes25),
                             TEXT(476 + 604, 8, user_birth_date),
                             TEXT(476 + 613, 8, user_sub_date),
                             RAW(476 + 622, screen_width),
                             RAW(476 + 706, ext_flag_a),
                             RAW(476 + 707, sn_flag),
                             RAW(476 + 708, ext_flag_c),
                             RAW(476 + 914, ext_tail)};
    // Fifty strings of 8 characters take 9 bytes each, length byte included, packed from 476 + 2.
    // The last ends at 476 + 2 + 9 * 50 = 476 + 452, where ext_byte452 sits.
    for (size_t i = 0; i < 50; ++i) {
        // The field is the char[9] array element itself, so the lambda returns it without a cast
        // and the size is 9.
        rows.push_back({476 + 2 + 9 * i, 8, [i] { return door_state.ext_text8[i]; }, 9});
    }
    // Five 41-byte strings from 476 + 709 end at 476 + 709 + 41 * 5 = 476 + 914, where ext_tail
    // begins.
    for (size_t i = 0; i < 5; ++i) {
        rows.push_back({476 + 709 + 41 * i, 40, [i] { return door_state.ext_text40[i]; }, 41});
    }
    return rows;
}

// A file where every byte differs from its neighbours and every string is valid.
std::string patterned(size_t size) {
    std::string f(size, '\0');
    // Neighbouring bytes differ by 37 mod 256, so no two neighbours are equal. A field read one
    // byte off then yields different bytes.
    for (size_t i = 0; i < size; ++i) f[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    auto rows = record_rows();
    for (auto& r : extension_rows()) rows.push_back(r);
    for (const Row& r : rows) {
        // Raw rows keep the pattern. Text rows that start beyond a short file are left out.
        if (r.max == 0 || r.offset >= size) continue;
        // The length runs from 1 to max and varies with the offset. For user_name at 241 with max
        // 35, 241 % 35 = 31, so the length is 32.
        const int length = 1 + static_cast<int>(r.offset % static_cast<size_t>(r.max));
        f[r.offset] = static_cast<char>(length);
        // Only letters are written, so the string holds no NUL and compares equal to the field
        // read as a C string.
        for (int j = 0; j < length; ++j)
            f[r.offset + 1 + static_cast<size_t>(j)] = static_cast<char>('a' + (r.offset + j) % 26);
    }
    f[0] = static_cast<char>(0x80);  // 0x2580 = 9600 bps
    f[1] = 0x25;
    return f;
}

// Twelve lines, enough for a DORINFO1.DEF, with rate 2400 and caller JOHN SMITH. Each test reads
// EXITINFO.BBS together with this file.
const std::vector<std::string> kDorinfo = {"BBS",  "JANE",  "DOE",  "COM1", "2400", "0",
                                           "JOHN", "SMITH", "TOWN", "0",    "10",   "30"};

class ExitinfoTest : public DropFileTest {
protected:
    // Text rows compare the field, read up to its NUL, with the length-counted text in the file.
    // Raw rows compare the field's bytes directly.
    void expect_fields_match(const std::string& file, const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            SCOPED_TRACE("offset " + std::to_string(r.offset));
            if (r.max) {
                // The cast to uint8_t keeps a length byte above 127 from turning negative before
                // it is widened.
                const size_t length = static_cast<uint8_t>(file[r.offset]);
                EXPECT_EQ(std::string(r.field()), file.substr(r.offset + 1, length));
            } else {
                EXPECT_EQ(std::memcmp(r.field(), file.data() + r.offset, r.size), 0);
            }
        }
    }
};

TEST_F(ExitinfoTest, EveryFieldFromItsOffset) {
    // 1493 bytes is the smallest size RecordOnlyAndExtendedSizes expects to be read with its
    // extension.
    const std::string file = patterned(1493);
    put("DORINFO1.DEF", lines(kDorinfo));
    put("EXITINFO.BBS", file);
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropExitinfoExt);
    EXPECT_EQ(door_state.exitinfo_read, 1);
    EXPECT_EQ(door_state.exitinfo_ext_read, 1);
    EXPECT_EQ(door_state.baud_rate, 9600);  // replaces the text file's 2400
    expect_fields_match(file, record_rows());
    expect_fields_match(file, extension_rows());
    // The display flags come from the attribute bytes: ansi is bit 8 of user_attribute, and avatar
    // is bit 2 of user_attribute2.
    EXPECT_EQ(door_state.ansi, door_state.user_attribute & 8);
    EXPECT_EQ(door_state.avatar, door_state.user_attribute2 & 2);
}

TEST_F(ExitinfoTest, WrittenBackWithEveryOtherByteUntouched) {
    // 1600 bytes is longer than the extended size, so bytes past the last mapped field must also
    // come back unchanged.
    const std::string original = patterned(1600);
    put("DORINFO1.DEF", lines(kDorinfo));
    put("EXITINFO.BBS", original);
    ASSERT_EQ(read(), -1);

    // Change every mapped field; mark the bytes each one now covers.
    auto rows = record_rows();
    for (auto& r : extension_rows()) rows.push_back(r);
    std::vector<bool> covered(original.size(), false);
    for (const Row& r : rows) {
        char* f = r.field();
        if (r.max) {
            // The new text may be shorter than the old one, and only its length byte and
            // characters count as covered. For user_name, 17 Q's cover 241 to 258, while the old
            // 32 letters up to byte 273 must be left in place.
            std::string text(static_cast<size_t>(r.max / 2), 'Q');
            // The terminating NUL is copied too, so the field holds exactly these Q's.
            std::memcpy(f, text.c_str(), text.size() + 1);
            for (size_t i = 0; i <= text.size(); ++i) covered[r.offset + i] = true;
        } else {
            // Inverting every byte guarantees that each raw byte changes.
            for (size_t i = 0; i < r.size; ++i) f[i] = static_cast<char>(~f[i]);
            for (size_t i = 0; i < r.size; ++i) covered[r.offset + i] = true;
        }
    }
    door_state.baud_rate = 1200;  // never written
    door_state.ansi = 0;          // nor are these two
    door_state.avatar = 0;
    write();

    const std::string now = get("EXITINFO.BBS");
    // Writing back keeps the file's size.
    ASSERT_EQ(now.size(), original.size());
    expect_fields_match(now, rows);
    for (size_t i = 0; i < original.size(); ++i) {
        if (!covered[i]) {
            EXPECT_EQ(now[i], original[i]) << "byte " << i;
        }
    }
    // The DORINFO1.DEF read alongside comes back byte for byte.
    EXPECT_EQ(get("DORINFO1.DEF"), lines(kDorinfo));
}

TEST_F(ExitinfoTest, RecordOnlyAndExtendedSizes) {
    struct Case {
        size_t size;
        uint8_t type;
        bool ext;
    } cases[] = {{475, kDropDorinfo, false},   {476, kDropExitinfo, false},    {1000, kDropExitinfo, false},
                 {1492, kDropExitinfo, false}, {1493, kDropExitinfoExt, true}, {1600, kDropExitinfoExt, true}};
    // At 475 bytes, one short of the record, only the text file counts. From 476 to 1492 the
    // record alone is read, and from 1493 the extension is read as well.
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        // The record is cleared between cases so one case's values cannot satisfy the next.
        door_state_clear();
        std::string original = patterned(c.size);
        // want_chat's byte is set to 1, but the checks below expect it to be taken only when the
        // extension is read.
        if (c.size > 475) original[475] = 1;  // want_chat
        put("DORINFO1.DEF", lines(kDorinfo));
        put("EXITINFO.BBS", original);
        ASSERT_EQ(read(), -1);
        EXPECT_EQ(door_state.drop_file_type, c.type);
        EXPECT_EQ(door_state.exitinfo_ext_read, c.ext ? 1 : 0);
        EXPECT_EQ(door_state.want_chat, c.ext ? 1 : 0);
        if (c.size < 476) {
            EXPECT_EQ(door_state.exitinfo_read, 0);
            EXPECT_STREQ(door_state.user_name, "John Smith");  // the text file's values stand
            EXPECT_EQ(door_state.baud_rate, 2400);
        }
        // 0x1234 is written little-endian at offset 435, so byte 435 becomes 0x34 and byte 436
        // becomes 0x12.
        door_state.minutes_left = 0x1234;
        // sn_flag lives in the extension at 476 + 707, so only the extended cases expect it
        // written.
        door_state.sn_flag = 0x55;
        write();
        // For the 475-byte case the expected bytes are the original ones, because nothing is
        // written back.
        std::string expected = original;
        if (c.size >= 476) {
            expected[435] = 0x34;
            expected[436] = 0x12;
            expected[475] = c.ext ? 1 : 0;  // want_chat is written in every case
        }
        if (c.ext) expected[476 + 707] = 0x55;
        EXPECT_EQ(get("EXITINFO.BBS"), expected);
    }
}

TEST_F(ExitinfoTest, LengthByteAboveItsMaximum) {
    std::string original = patterned(476);
    // A length of 40 exceeds user_name's 35 characters. The name reads as empty and is written
    // back with length 0.
    original[241] = 40;
    put("DORINFO1.DEF", lines(kDorinfo));
    put("EXITINFO.BBS", original);
    ASSERT_EQ(read(), -1);
    EXPECT_STREQ(door_state.user_name, "");
    write();
    std::string expected = original;
    expected[241] = 0;
    expected[475] = 0;  // want_chat, not taken without the extension
    EXPECT_EQ(get("EXITINFO.BBS"), expected);
}

TEST_F(ExitinfoTest, AfterDoorSysOnlyExitinfoIsWritten) {
    // A five-line DOOR.SYS, the short form, with a lower-case exitinfo.bbs beside it.
    const std::string door_sys = lines({"JOHN SMITH", "1", "2400", "30", "GR"});
    put("DOOR.SYS", door_sys);
    put("exitinfo.bbs", patterned(476));
    ASSERT_EQ(read(), -1);
    EXPECT_EQ(door_state.drop_file_type, kDropExitinfo);
    door_state.minutes_left = 3;
    write();
    EXPECT_EQ(get("DOOR.SYS"), door_sys);
    // Byte 435 is the low byte of minutes_left.
    EXPECT_EQ(get("exitinfo.bbs")[435], 3);
}

TEST_F(ExitinfoTest, NeverCreated) {
    put("DORINFO1.DEF", lines(kDorinfo));
    ASSERT_EQ(read(), -1);
    door_state.exitinfo_read = 1;  // as if it had been read, then removed by the BBS
    write();
    // Writing does not create EXITINFO.BBS under either case of its name when it is missing.
    EXPECT_FALSE(exists("EXITINFO.BBS"));
    EXPECT_FALSE(exists("exitinfo.bbs"));
}

}  // namespace
}  // namespace porticora::testing
