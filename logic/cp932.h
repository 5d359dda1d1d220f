// Code page 932 (the Microsoft table, as glibc's iconv "CP932" has it) to and from UTF-8, for
// every reader and writer of names and titles that has no Qt at hand.
#pragma once

#include <string>
#include <string_view>

// Bytes that do not form a code page 932 character become U+FFFD, one per byte. The result is at
// most three bytes for each byte of input.
std::string Cp932ToUtf8(std::string_view bytes);
// Whether `bytes` are code page 932 text: no NUL, and every byte part of a character, so that
// Cp932ToUtf8 gives no U+FFFD. Allocates nothing.
bool Cp932IsText(std::string_view bytes);
// A character that code page 932 cannot hold becomes "?"; so does a byte that starts no UTF-8
// character, or a cut-off sequence (with the continuation bytes it has), never taking the next
// character along. The tag characters U+E0000 to U+E007F are dropped, as iconv drops them.
std::string Utf8ToCp932(std::string_view utf8);
// The characters of `utf8` that Utf8ToCp932 turns into "?", each once, in the
// order they first appear; bytes that start no UTF-8 character count as
// U+FFFD. Empty when the whole text converts (the wave dash U+301C and the
// like count as held: the table maps them onto its own characters).
std::u32string Cp932MissingChars(std::string_view utf8);
