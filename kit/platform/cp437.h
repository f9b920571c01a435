// Code page 437 as the sysop's terminal shows it: every byte of the PC screen
// has a Unicode glyph, and typed characters map back to their byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace porticora {

// The glyph the PC draws for a screen byte (0x00 and 0xFF show as blanks).
char32_t cp437_to_unicode(uint8_t byte);

// The screen byte for a typed character; none for characters the code page
// lacks. Control characters and the glyphs of 0x01-0x1F and 0x7F are not
// mapped back: typed, they are keys, not pictures.
std::optional<uint8_t> cp437_from_unicode(char32_t ch);

// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, char32_t ch);

}  // namespace porticora
