// A template of res/ as the dialog manager reads it from memory: the extended
// dialog template (DLGTEMPLATEEX) with its items, for DialogBoxIndirectParamW.
// Plain C++: res/dialog_template.h names the styles as constants that the
// system's headers define as macros, so the two never meet in one file.
#pragma once

#include <cstdint>
#include <vector>

struct DialogTemplate;

namespace quelmar::platform {

// The template's bytes, DWORD-aligned as the dialog manager requires. Texts are
// UTF-16; an icon static has none (its icon is set once it exists); every item
// is a predefined class by its atom.
std::vector<std::uint32_t> BuildDialogTemplate(const DialogTemplate& tmpl);

} // namespace quelmar::platform
