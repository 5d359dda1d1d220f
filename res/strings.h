// The program's string table: looked up by id, texts as UTF-8.
#pragma once

// The text of string `id`, or "" when the table has no such string.
const char* LoadResString(unsigned id);
