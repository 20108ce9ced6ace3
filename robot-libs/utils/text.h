// Small text helpers shared by the commands: UTF-8 sequences, characters,
// padding by characters, quoting for messages, JSON strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowin {

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when
// none starts there (stray byte, overlong form, surrogate, beyond U+10FFFF,
// cut short).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

// True when s is well-formed UTF-8.
bool ValidUtf8(std::string_view s);

// Appends the UTF-8 encoding of code point c (nothing for a surrogate or a
// value past U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// The number of characters of s: a well-formed UTF-8 sequence is one, and so
// is each byte that does not start one.
std::size_t CharCount(std::string_view s);

// s padded with blanks to at least width characters, on the right ("%-*s")
// or on the left ("%*s"); never cut.
std::string PadRight(std::string_view s, std::size_t width);
std::string PadLeft(std::string_view s, std::size_t width);

// s in double quotes with backslash escapes ("a\"b", "\n", "\x01"); well-formed
// UTF-8 beyond ASCII is kept as it is, other bytes from 0x7f are written \xNN.
std::string Quote(std::string_view s);
// s as it stands when it is well-formed UTF-8 without control characters;
// otherwise with the escapes of Quote (but no quotes), so that user input
// echoed in a message cannot change the terminal.
std::string Shown(std::string_view s);
// True when a and b are equal but for the case of ASCII letters.
bool AsciiEqualFold(std::string_view a, std::string_view b);

// One character in single quotes ('x', '\'').
std::string QuoteChar(char c);

// Appends s as a JSON string (with the quotes). Besides the escapes JSON
// requires, <, > and & are written as \u003c, \u003e and \u0026, U+2028
// and U+2029 as \u2028 and \u2029, and each byte that starts no well-formed
// UTF-8 sequence as \ufffd, so the result is safe to embed in HTML and always
// well-formed.
void AppendJsonString(std::string& out, std::string_view s);
std::string QuoteJson(std::string_view s);

// Seconds since the epoch in local time, laid out by a strftime format; the
// number itself when the time has no local form (its year does not fit).
std::string LocalTime(int64_t seconds, const char* format);

}  // namespace tallowin
