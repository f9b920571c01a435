// EXITINFO.BBS: a 476-byte binary record and its optional 1017-byte extension,
// little-endian, with length-prefixed strings. Every mapped field is a row of
// a table; bytes that no row covers go back exactly as they were read.
#include <cstring>
#include <iterator>
#include <type_traits>

#include "kit/core/protocol.h"
#include "kit/dropfile/formats.h"

namespace porticora::dropfile {
namespace {

// The type of the door_state member named by a member pointer, without the reference.
template <auto Member>
using FieldOf = std::remove_reference_t<decltype(door_state.*Member)>;

// A table row: where the field sits in its buffer and how many bytes it covers, plus functions
// that copy it into door_state and back. In this file, width is used only by the fits check.
struct BinField {
    uint16_t offset;
    uint16_t width;
    void (*load)(const uint8_t* at);
    void (*store)(uint8_t* at);  // null: read only
};

template <typename T>
T get_le(const uint8_t* at) {
    // The bytes are assembled least significant first in the unsigned type, then cast, so a signed
    // field keeps its sign: FF FF read as int16_t gives -1.
    std::make_unsigned_t<T> v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<decltype(v)>(v | (static_cast<decltype(v)>(at[i]) << (8 * i)));
    return static_cast<T>(v);
}
template <typename T>
void put_le(uint8_t* at, T value) {
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A length-prefixed string of at most max characters, into a field of N bytes.
template <size_t N>
void load_prefixed(char (&field)[N], const uint8_t* at, int max) {
    static_assert(N >= 2);
    // The cap is N - 1 so the NUL always fits: a 36-byte field read with max 35 takes up to 35
    // characters. A length byte above the cap leaves the field empty.
    prefixed_to_text(field, at, max < static_cast<int>(N) - 1 ? max : static_cast<int>(N) - 1);
}
template <size_t N>
void store_prefixed(uint8_t* at, int max, const char (&field)[N]) {
    char text[N + 1];
    std::string_view s = text_of(field);
    std::memcpy(text, s.data(), s.size());
    // text_to_prefixed takes a NUL-ended string, so the field's text is copied and ended here
    // first.
    text[s.size()] = '\0';
    text_to_prefixed(at, max, text);
}

template <auto Member>
constexpr BinField integer(uint16_t offset) {
    using T = FieldOf<Member>;
    return {offset, sizeof(T), [](const uint8_t* at) { door_state.*Member = get_le<T>(at); },
            [](uint8_t* at) { put_le<T>(at, door_state.*Member); }};
}
template <auto Member>
constexpr BinField read_only_integer(uint16_t offset) {
    using T = FieldOf<Member>;
    // With a null store, exitinfo_store leaves these bytes exactly as they were read.
    return {offset, sizeof(T), [](const uint8_t* at) { door_state.*Member = get_le<T>(at); }, nullptr};
}
template <auto Member, int Max>
constexpr BinField prefixed(uint16_t offset) {
    // The width is the length byte plus Max characters.
    return {offset, Max + 1, [](const uint8_t* at) { load_prefixed(door_state.*Member, at, Max); },
            [](uint8_t* at) { store_prefixed(at, Max, door_state.*Member); }};
}
template <auto Member>
constexpr BinField bytes(uint16_t offset) {
    return {offset, sizeof(FieldOf<Member>),
            [](const uint8_t* at) { std::memcpy(door_state.*Member, at, sizeof(door_state.*Member)); },
            [](uint8_t* at) { std::memcpy(at, door_state.*Member, sizeof(door_state.*Member)); }};
}

using S = DoorState;

// Offsets inside the 476-byte record. Gaps such as bytes 42 to 169 are never touched, because
// store writes into the same buffer that load filled.
constexpr BinField kRecord[] = {
    read_only_integer<&S::baud_rate>(0),
    integer<&S::system_calls>(2),
    prefixed<&S::last_caller, 35>(6),
    prefixed<&S::log_start_date, 8>(170),
    bytes<&S::busy_counts>(179),
    prefixed<&S::user_name, 35>(241),
    prefixed<&S::user_location, 25>(277),
    prefixed<&S::user_password, 15>(303),
    prefixed<&S::user_data_phone, 12>(319),
    prefixed<&S::user_home_phone, 12>(332),
    prefixed<&S::user_last_time, 5>(345),
    prefixed<&S::user_last_date, 8>(351),
    integer<&S::user_attribute>(360),
    bytes<&S::user_flags>(361),
    integer<&S::user_credit>(365),
    integer<&S::user_pending>(367),
    integer<&S::user_msgs_posted>(369),
    integer<&S::user_high_msg_read>(371),
    integer<&S::user_security>(373),
    integer<&S::user_times_on>(375),
    integer<&S::user_uploads>(377),
    integer<&S::user_downloads>(379),
    integer<&S::user_upload_kb>(381),
    integer<&S::user_download_kb>(383),
    integer<&S::user_today_kb>(385),
    integer<&S::user_elapsed>(387),
    integer<&S::screen_length>(389),
    integer<&S::user_last_pwd_change>(391),
    integer<&S::user_attribute2>(392),
    integer<&S::event_status>(399),
    prefixed<&S::event_start_time, 5>(400),
    bytes<&S::event_params>(406),
    prefixed<&S::event_last_run, 8>(409),
    bytes<&S::mail_entered>(418),
    prefixed<&S::login_time, 5>(420),
    prefixed<&S::login_date, 8>(426),
    integer<&S::minutes_left>(435),
    integer<&S::login_seconds>(437),
    integer<&S::exit_credit>(441),
    integer<&S::exit_user_record>(445),
    integer<&S::read_thru>(447),
    integer<&S::page_times>(449),
    integer<&S::down_limit>(451),
    prefixed<&S::carry_text5, 5>(453),
    prefixed<&S::carry_text15, 15>(459),
    integer<&S::want_chat>(475),
};

// Offsets relative to the extension's start (file offset 476).
constexpr BinField kExtension[] = {
    integer<&S::ext_word0>(0),
    integer<&S::ext_byte452>(452),
    prefixed<&S::user_alias, 35>(453),
    prefixed<&S::ext_text80, 80>(489),
    prefixed<&S::user_first_call, 8>(570),
    bytes<&S::ext_bytes25>(579),
    prefixed<&S::user_birth_date, 8>(604),
    prefixed<&S::user_sub_date, 8>(613),
    integer<&S::screen_width>(622),
    integer<&S::ext_flag_a>(706),
    integer<&S::sn_flag>(707),
    integer<&S::ext_flag_c>(708),
    bytes<&S::ext_tail>(914),
};
// Fifty 8-character strings, 9 bytes each with their length byte, start at extension offset 2;
// five 40-character strings, 41 bytes each, start at 709.
constexpr size_t kText8At = 2, kText8Step = 9;
constexpr size_t kText40At = 709, kText40Step = 41;

template <size_t Count>
constexpr bool fits(const BinField (&table)[Count], size_t size) {
    for (const BinField& f : table) {
        // Compile-time check that each row ends within its buffer's size.
        if (f.offset + f.width > size) return false;
    }
    return true;
}
static_assert(fits(kRecord, kExitinfoRecord) && fits(kExtension, kExitinfoExtension));
// The arrays must end where the next rows begin: 2 + 9 * 50 = 452, where ext_byte452 sits, and 709
// + 41 * 5 = 914, where ext_tail starts.
static_assert(kText8At + kText8Step * 50 <= 452 && kText40At + kText40Step * 5 <= 914);

}  // namespace

bool exitinfo_load(std::span<const uint8_t> data) {
    // A short file is refused before door_state is changed at all.
    if (data.size() < kExitinfoRecord) return false;
    // The raw record is kept, so fields with no row or no store can be written back unchanged.
    std::memcpy(door_state.exitinfo_buffer, data.data(), kExitinfoRecord);
    door_state.exitinfo_read = 1;
    door_state.exitinfo_ext_read = 0;
    door_state.drop_file_type = kDropExitinfo;
    for (const BinField& f : kRecord) f.load(door_state.exitinfo_buffer + f.offset);
    // These hold the masked bit itself, which is nonzero when the bit is set.
    door_state.ansi = door_state.user_attribute & kAttrAnsi;
    door_state.avatar = door_state.user_attribute2 & kAttr2Avatar;

    if (data.size() < kExitinfoRecord + kExitinfoExtension) {
        // Without the extension, want_chat (loaded from byte 475) is reset to 0, and
        // exitinfo_store writes that 0 back.
        door_state.want_chat = 0;
        return true;
    }
    uint8_t* ext = door_state.exitinfo_ext_buffer;
    // Bytes past the record and its extension are neither kept nor written back.
    std::memcpy(ext, data.data() + kExitinfoRecord, kExitinfoExtension);
    door_state.exitinfo_ext_read = 1;
    door_state.drop_file_type = kDropExitinfoExt;
    for (const BinField& f : kExtension) f.load(ext + f.offset);
    for (size_t i = 0; i < 50; ++i) load_prefixed(door_state.ext_text8[i], ext + kText8At + kText8Step * i, 8);
    for (size_t i = 0; i < 5; ++i) load_prefixed(door_state.ext_text40[i], ext + kText40At + kText40Step * i, 40);
    return true;
}

std::vector<uint8_t> exitinfo_store() {
    uint8_t* rec = door_state.exitinfo_buffer;
    for (const BinField& f : kRecord) {
        // Each row that has a store writes door_state over the saved record, in table order.
        if (f.store) f.store(rec + f.offset);
    }
    std::vector<uint8_t> out(rec, rec + kExitinfoRecord);
    // The output is 476 bytes, or 476 plus 1017 when the extension was read.
    if (!door_state.exitinfo_ext_read) return out;
    uint8_t* ext = door_state.exitinfo_ext_buffer;
    // Every extension row has a store, so no null check is needed here.
    for (const BinField& f : kExtension) f.store(ext + f.offset);
    for (size_t i = 0; i < 50; ++i) store_prefixed(ext + kText8At + kText8Step * i, 8, door_state.ext_text8[i]);
    for (size_t i = 0; i < 5; ++i) store_prefixed(ext + kText40At + kText40Step * i, 40, door_state.ext_text40[i]);
    out.insert(out.end(), ext, ext + kExitinfoExtension);
    return out;
}

}  // namespace porticora::dropfile
