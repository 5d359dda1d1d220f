#include "platform/win32/dialog_template.h"

#include "logic/cp932_detail.h"
#include "res/dialog_template.h"

#include <cstring>
#include <string_view>

namespace quelmar::platform {

namespace {

class TemplateWriter {
public:
    void Word(std::uint32_t value) { m_words.push_back(static_cast<std::uint16_t>(value)); }
    void Dword(std::uint32_t value) {
        Word(value & 0xFFFF);
        Word(value >> 16);
    }
    // A NUL-terminated UTF-16 string from UTF-8.
    void String(const char* utf8) {
        std::string_view rest(utf8 != nullptr ? utf8 : "");
        while (!rest.empty()) {
            const cp932_detail::Utf8Char c = cp932_detail::ReadUtf8(rest);
            const char32_t code = c.length == 0 ? U'\uFFFD' : c.c;
            if (code >= 0x10000) {
                Word(0xD800 + ((code - 0x10000) >> 10));
                Word(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                Word(code);
            }
            rest.remove_prefix(c.length == 0 ? 1 : c.length);
        }
        Word(0);
    }
    void AlignDword() {
        if (m_words.size() % 2 != 0) {
            Word(0);
        }
    }
    std::vector<std::uint32_t> Take() {
        AlignDword();
        std::vector<std::uint32_t> out(m_words.size() / 2);
        std::memcpy(out.data(), m_words.data(), m_words.size() * sizeof(std::uint16_t));
        return out;
    }

private:
    std::vector<std::uint16_t> m_words;
};

} // namespace

std::vector<std::uint32_t> BuildDialogTemplate(const DialogTemplate& tmpl) {
    TemplateWriter w;
    w.Word(1);      // dlgVer
    w.Word(0xFFFF); // signature: the extended template
    w.Dword(0);     // helpID
    w.Dword(tmpl.dwExStyle);
    w.Dword(tmpl.dwStyle);
    w.Word(static_cast<std::uint32_t>(tmpl.nItems));
    for (const short v : {tmpl.x, tmpl.y, tmpl.cx, tmpl.cy}) {
        w.Word(static_cast<std::uint16_t>(v));
    }
    w.Word(0); // no menu
    w.Word(0); // the dialog class
    w.String(tmpl.pszCaption);
    if ((tmpl.dwStyle & DS_SETFONT) != 0) {
        w.Word(static_cast<std::uint32_t>(tmpl.nPointSize));
        w.Word(static_cast<std::uint32_t>(tmpl.nWeight));
        w.Word((tmpl.bItalic ? 1U : 0U) | (static_cast<std::uint32_t>(tmpl.nCharSet) << 8));
        w.String(tmpl.pszFontName);
    }
    for (std::size_t i = 0; i < tmpl.nItems; ++i) {
        const DialogItemTemplate& item = tmpl.pItems[i];
        w.AlignDword();
        w.Dword(0); // helpID
        w.Dword(item.dwExStyle);
        w.Dword(item.dwStyle);
        for (const short v : {item.x, item.y, item.cx, item.cy}) {
            w.Word(static_cast<std::uint16_t>(v));
        }
        w.Dword(static_cast<std::uint32_t>(item.nId));
        w.Word(0xFFFF);
        w.Word(static_cast<std::uint32_t>(item.kind));
        // An icon static gets no text: the dialog puts the program's icon in
        // (STM_SETICON), which it builds from the images of res/.
        w.String(item.kind == ControlClass::Static && (item.dwStyle & SS_TYPEMASK) == SS_ICON
                     ? ""
                     : item.pszText);
        w.Word(0); // no creation data
    }
    return w.Take();
}

} // namespace quelmar::platform
