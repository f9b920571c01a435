// The numbers the kit shares with the world around it: the errorlevels a BBS
// acts on, the caller record's bits, the AVATAR
// and ANSI command bytes the kit sends, the PC's screen and key codes. Each has
// one name here; code uses the name.
#pragma once

#include <cstdint>

#include "kit/platform/text_console.h"

// The program's exit status as the BBS reads it.
enum class Errorlevel : int16_t {
    StartupFailed = 0,  // before the call started: drop file, line or rate
    CarrierLost = 1,    // also SIGHUP or SIGTERM from the BBS
    SysopHungUp = 2,    // hang-up or lock-out key, or Ctrl-K X in a display file
    TimeUsedUp = 3,
    Inactive = 4,
    SysopDropped = 5,  // back to the BBS
    // A door's own errorlevels follow these (door_state.errorlevel_reasons).
};

constexpr int16_t errorlevel_value(Errorlevel level) {
    return static_cast<int16_t>(level);
}

// What door_exit does with the line.
enum : uint8_t { kKeepLine = 0, kHangUp = 1 };

// user_attribute bits
enum : uint8_t {
    kAttrClearScreen = 0x02,  // the caller's screen may be cleared
    kAttrPausing = 0x04,      // pause at each full screen (when EXITINFO.BBS was read)
    kAttrAnsi = 0x08,
    kAttrBit6 = 0x40,  // carried; shown ON/OFF by display-file codes
    kAttrBit7 = 0x80,
};
// user_attribute2 bits
enum : uint8_t {
    kAttr2Bit0 = 0x01,  // carried; shown ON/OFF by display-file codes
    kAttr2Avatar = 0x02,
    kAttr2Bit2 = 0x04,
};

// Control bytes with a meaning in the caller's stream.
namespace ctrl {
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kFormFeed = 0x0C;  // AVATAR and the BBS's clear screen
constexpr uint8_t kCtrlF = 0x06;     // display-file code: the caller's values
constexpr uint8_t kCtrlK = 0x0B;     // display-file code: the system's values
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDelete = 0x7F;
}  // namespace ctrl

// AVATAR: Ctrl-V and a command byte, or Ctrl-Y for a repeat.
namespace avatar {
constexpr uint8_t kLead = 0x16;    // Ctrl-V
constexpr uint8_t kRepeat = 0x19;  // Ctrl-Y, byte, count
constexpr uint8_t kSetAttribute = 0x01;
constexpr uint8_t kBlinkOn = 0x02;
constexpr uint8_t kUp = 0x03;
constexpr uint8_t kDown = 0x04;
constexpr uint8_t kLeft = 0x05;
constexpr uint8_t kRight = 0x06;
constexpr uint8_t kClearToEol = 0x07;
constexpr uint8_t kGoto = 0x08;  // row, column
constexpr uint8_t kInsertOn = 0x09;
constexpr uint8_t kScrollUp = 0x0A;    // count, area
constexpr uint8_t kScrollDown = 0x0B;  // count, area
constexpr uint8_t kClearArea = 0x0C;   // attribute, rows, columns
constexpr uint8_t kFillArea = 0x0D;    // attribute, character, rows, columns
constexpr uint8_t kDeleteChar = 0x0E;
constexpr uint8_t kRepeatPattern = 0x19;  // length, pattern, count
}  // namespace avatar

// ANSI: the sequences the kit itself sends (ECMA-48).
namespace ansi {
constexpr char kCsi[] = "\x1b[";
// SGR parameters (8.3.117)
constexpr int kSgrReset = 0;
constexpr int kSgrBold = 1;
constexpr int kSgrBlink = 5;
constexpr int kSgrForeground = 30;        // + colour
constexpr int kSgrBackground = 40;        // + colour
constexpr char kClearToEol[] = "\x1b[K";  // EL, 8.3.41
// The BBS's form feed for terminals that clear on it, then ED and CUP for
// those that do not (8.3.39, 8.3.21).
constexpr char kClearScreen[] = "\f\x1b[2J\x1b[H";
}  // namespace ansi

// The PC's text attribute: foreground in bits 0-2, bright, background in
// bits 4-6, blink.
namespace pc_attr {
constexpr uint8_t kForeground = 0x07;
constexpr uint8_t kBright = 0x08;
constexpr uint8_t kBackground = 0x70;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kNormal = 0x07;  // light grey on black
}  // namespace pc_attr

// The PC's text screen: the door's window above the two status rows.
constexpr int kScreenCols = porticora::TextConsole::kCols;
constexpr int kScreenRows = porticora::TextConsole::kRows;
constexpr int kWindowRows = kScreenRows - 2;
constexpr int kStatusFirstRow = kWindowRows + 1;  // the status line's two rows
constexpr int kStatusLastRow = kScreenRows;

// PC keyboard codes: scan code high, character low (0 for Alt and function keys).
namespace pc_key {
constexpr uint16_t kAltD = 0x2000;
constexpr uint16_t kAltH = 0x2300;
constexpr uint16_t kAltJ = 0x2400;
constexpr uint16_t kAltK = 0x2500;
constexpr uint16_t kAltL = 0x2600;
constexpr uint16_t kAltC = 0x2E00;
constexpr uint16_t kAltN = 0x3100;
constexpr uint16_t kF1 = 0x3B00;
constexpr uint16_t kF9 = 0x4300;
constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kDown = 0x5000;
constexpr uint8_t kEscChar = 0x1B;  // the character byte of the Esc key
}  // namespace pc_key

// Scan codes of the keys that carry no character and edit a line.
namespace pc_scan {
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDelete = 0x53;
}  // namespace pc_scan
