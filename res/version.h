// The version block as Linux carries it: the numbers come from the CMake
// project version, the texts are the same ones the desktop entry and the
// AppStream metainfo show.
#pragma once

// 1, 0, 0, 1: major, minor, patch, tweak.
extern const unsigned g_versionNumbers[4];

extern const char g_szFileVersion[];      // "1.0.0.1"
extern const char g_szProductVersion[];   // "1.0.0.1"
extern const char g_szInternalName[];     // "Quelmar.EXE"
extern const char g_szOriginalFilename[]; // "Quelmar.EXE"
extern const char g_szCompanyName[];
extern const char g_szFileDescription[];
extern const char g_szLegalCopyright[];
extern const char g_szProductName[];

// What Linux names the program by: the installed executable, the AppStream
// component id (also the desktop entry's base name) and the icon name.
extern const char g_szExecutableName[]; // "quelmar"
extern const char g_szAppId[];          // "io.github.quelmar.Quelmar"
extern const char g_szIconName[];       // "quelmar"

// The text of the string block field `name` ("FileVersion", "InternalName",
// "CompanyName", ...), or "" for a name the block does not hold.
const char* VersionString(const char* name);
