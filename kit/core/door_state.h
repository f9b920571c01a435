// The kit's one control record, and the table through which kit/core reaches
// the folders above it. Fixed-size text fields stay char arrays: their widths
// are part of the behaviour (cuts, length bytes, file layouts).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "kit/platform/text_console.h"

// A routine of the door that the kit calls at a moment of the call (before the
// exit, around chat and the shell), handed the door's own pointer back so
// that it reaches the door's values without a global of its own.
struct DoorHook {
    void (*fn)(void* user);
    void* user;
    void operator()() const {
        if (fn) fn(user);
    }
};

// The reason the log gives for one of the door's own errorlevels (above the
// kit's own 0-5), as in "call end: errorlevel 10 (caller returned to the BBS)".
struct DoorErrorlevelReason {
    int16_t errorlevel;
    const char* reason;
};

struct DoorState {
    // --- Settings ---
    char drop_file_dir[60];
    uint8_t dorinfo_number;
    uint8_t disable_options;
    DoorHook before_exit_hook;
    DoorHook before_chat_hook, after_chat_hook;
    DoorHook before_shell_hook, after_shell_hook;
    // "Redraw what you were asking": set with door_set_redraw_hook; none by default.
    DoorHook redraw_hook;
    // The door's errorlevels named for the log; the rest say "ended by the door".
    const DoorErrorlevelReason* errorlevel_reasons;
    uint8_t errorlevel_reason_count;
    uint16_t inactivity_seconds;
    uint8_t clear_on_exit;
    uint8_t sysop_available;
    uint8_t page_beats;
    uint8_t sysop_colour;
    uint8_t user_colour;
    uint8_t user_keyboard_on;
    uint8_t custom_hotkey_count;
    uint16_t custom_hotkeys[16];
    uint16_t last_custom_hotkey;
    const char* shell_before_text;
    const char* shell_after_text;
    const char* help_row_text;
    const char* chat_start_text;
    const char* chat_end_text;

    uint16_t key_hangup, key_drop, key_shell, key_chat, key_sn, key_lockout;
    uint16_t key_help, key_status, key_keyboard, key_more_time, key_less_time;

    // --- Line and terminal ---
    uint8_t com_port;
    uint16_t baud_rate;
    uint8_t ansi;
    uint8_t avatar;
    uint16_t screen_length;
    uint8_t screen_width;

    // --- Caller and system information ---
    char bbs_name[40];
    // The board's name as the drop file wrote it, before any re-capitalising
    // (what a door of today shows); empty when the drop file names no board.
    char bbs_name_as_written[40];
    char sysop_name[40];
    uint32_t system_calls;
    char last_caller[36];
    char user_name[36];
    char user_alias[36];
    char user_location[26];
    char user_password[16];
    char user_data_phone[13];
    char user_home_phone[13];
    char user_last_time[6];
    char user_last_date[9];
    char user_first_call[9];
    char user_birth_date[9];
    char user_sub_date[9];
    uint8_t user_attribute;
    uint8_t user_attribute2;
    uint8_t user_flags[4];
    int16_t user_credit;
    int16_t user_pending;
    uint16_t user_msgs_posted;
    uint16_t user_high_msg_read;
    uint16_t user_security;
    uint16_t user_times_on;
    uint16_t user_uploads;
    uint16_t user_downloads;
    uint16_t user_upload_kb;
    uint16_t user_download_kb;
    uint16_t user_today_kb;
    uint16_t user_elapsed;
    int16_t user_number;
    char user_call_sign[12];
    char user_sex;
    int16_t minutes_left;
    uint8_t want_chat;
    uint8_t sn_flag;
    char event_start_time[6];
    int16_t chain_cosysop, chain_sysop;

    // --- Fields carried for EXITINFO.BBS ---
    char log_start_date[9];
    uint8_t busy_counts[62];
    uint8_t user_last_pwd_change;
    uint8_t event_status;
    uint8_t event_params[3];
    char event_last_run[9];
    uint8_t mail_entered[2];
    char login_time[6];
    char login_date[9];
    uint32_t login_seconds;
    int32_t exit_credit;
    int16_t exit_user_record;
    int16_t read_thru;
    int16_t page_times;
    int16_t down_limit;
    char carry_text5[6];
    char carry_text15[16];
    uint16_t ext_word0;
    char ext_text8[50][9];
    uint8_t ext_byte452;
    char ext_text80[81];
    uint8_t ext_bytes25[25];
    uint8_t ext_flag_a;
    uint8_t ext_flag_c;
    char ext_text40[5][41];
    uint8_t ext_tail[3];

    // --- Drop-file bookkeeping ---
    uint8_t drop_file_type;
    uint8_t exitinfo_read;
    uint8_t exitinfo_ext_read;
    char resolved_dir[250];
    char carry_line[15][80];
    uint8_t exitinfo_buffer[476];
    uint8_t exitinfo_ext_buffer[1017];
    // Linux: the name the drop file was found under (case may differ from the
    // searched name) and the line-end style it used, so a rewrite keeps both.
    char drop_file_name[64];
    uint8_t drop_file_crlf;
    // Linux: a descriptor handed over by the drop file itself (DOOR32.SYS);
    // -1 when the drop file names none, kLineStandardStreams for stdin/stdout.
    int32_t line_descriptor;
    // The BBS node this call runs on, as the drop file says (node 1 when a
    // file that was read names none; 0 before any was read).
    uint16_t node_number;
    // The drop file said local (rate 0) but PORTICORA_LINE named the line:
    // the call runs on it, and the drop file is written back as local.
    uint8_t line_named_over_local;
    // The whole drop-file argument when it did not fit drop_file_dir: the
    // search then refuses to guess at a cut path. Null when it fitted.
    const char* drop_file_arg_too_long;
    // The caller's character set (kCharset*) and whether the drop file named
    // one; the door's own text is CP437 whatever the caller's terminal takes.
    uint8_t caller_charset;
    uint8_t charset_from_drop;
    // The drop file gave the screen's height (else the telnet window size may).
    uint8_t screen_length_said;
    // The BBS shows no local display of the call (BBSDEV.DRP line 19).
    uint8_t no_local_display;

    // --- Run-time state ---
    uint8_t kit_initialised;
    uint8_t kernel_busy, chat_active, timeout_warned, help_shown;
    uint8_t chat_happened;
    uint8_t status_on;
    uint8_t status_seen;
    uint8_t key_from_local;
    // A word for the sysop alone, shown on the status line in place of the
    // caller's name row (door_sysop_notice); empty when there is none.
    char sysop_notice[58];
    uint8_t chat_last_source;  // whose colour chat shows: 1 sysop, 0 caller
    uint32_t last_activity, minute_mark, status_mark;
    uint8_t input_ring[64];
    // Beside each key of the ring: the scan code of a key that carries no
    // character (a cursor key, as a 0 key), else 0. door_take_key leaves the
    // taken key's in last_key_scan.
    uint8_t input_ring_scan[64];
    uint8_t last_key_scan;
    // A line editor waits: the caller's cursor keys become keys (else dropped).
    uint8_t edit_keys;
    // The scan code of the cursor key key_decode just completed, 0 when none.
    uint8_t key_decode_scan;
    // The open line editor's field, put back after the redraw hook. While
    // redraw_held (a page, an echo being sent) a redraw waits: redraw_pending.
    DoorHook open_field;
    uint8_t redraw_held;
    uint8_t redraw_pending;
    uint16_t ring_head, ring_tail;
    // The caller's key being put together: an escape sequence or a UTF-8 character.
    uint8_t key_decode_state;
    uint8_t key_decode_length;
    uint8_t key_decode_need;
    uint8_t key_decode_more_params;
    uint32_t key_decode_value;
    // Local keys read while the ring was full, waiting for room.
    uint16_t local_held[64];
    uint8_t local_held_count;
    uint8_t current_colour;  // kNoColourSent before the first
    porticora::TextInfo saved_text_info;
    porticora::Cell shell_screen_save[porticora::TextConsole::kCols * porticora::TextConsole::kRows];
};

extern DoorState door_state;

// Gives the record its program-start values (all zero, no colour sent yet).
void door_state_clear();

// drop_file_type values
enum : uint8_t {
    kDropDorinfo = 0,
    kDropExitinfo = 1,
    kDropExitinfoExt = 2,
    kDropChain = 3,
    kDropSfdoors = 4,
    kDropCallinfo = 5,
    kDropDoorSysLong = 6,
    kDropDoorSysShort = 7,
    kDropDoor32 = 8,
    kDropBbsdev = 9,
    kDropNone = 255,
};

// current_colour before any colour went to the caller.
constexpr uint8_t kNoColourSent = 0xFF;

// line_descriptor: the caller is on the standard streams (BBSDEV.DRP "stdio").
constexpr int32_t kLineStandardStreams = -2;

// caller_charset values
enum : uint8_t {
    kCharsetCp437 = 0,  // bytes as they are
    kCharsetUtf8 = 1,   // text bytes 0x80-0xFF as the UTF-8 form of their glyph
    kCharsetAscii = 2,  // text bytes above 0x7E as '?'
    kCharsetAuto = 3,   // asked of the terminal at start-up
};

// disable_options bits
enum : uint8_t {
    kDisableDropFile = 1,
    kDisableCarrier = 2,
    kDisableTimeLimit = 4,
};

// What start-up, the kernel and the exit reach in the folders above kit/core.
// The program fills it once before its first kit call (porticora::
// install_kit_hooks, done by install_real_services and by the test doubles),
// so that core names nothing above it. It is assembly, not call state:
// door_state_clear() leaves it alone.
struct KitHooks {
    // kit/dropfile
    void (*read_drop_file)();
    void (*write_drop_file)();
    // kit/term: the kernel's warnings, the first colour, the caller's character set.
    void (*send_string)(const char* text);
    void (*set_colour)(uint8_t attribute);
    void (*charset_start)();
    // kit/sysop: the status line, chat and the shell.
    void (*draw_status)();
    void (*refresh_status)();
    void (*show_status_help)();
    void (*chat)();
    void (*dos_shell)();
};

extern KitHooks kit_hooks;
