// Code page 932 (the Microsoft table) at the boundary to Qt's Unicode.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// Bytes that do not form a code page 932 character become U+FFFD.
QString Cp932ToUnicode(std::string_view bytes);
// A character that code page 932 cannot hold becomes "?".
std::string UnicodeToCp932(const QString& text);
