#include "res/version.h"

#include "version_config.h"

#include <cstring>

const unsigned g_versionNumbers[4] = {QUELMAR_VERSION_MAJOR, QUELMAR_VERSION_MINOR,
                                      QUELMAR_VERSION_PATCH, QUELMAR_VERSION_TWEAK};

const char g_szFileVersion[] = QUELMAR_VERSION;
const char g_szProductVersion[] = QUELMAR_VERSION;
const char g_szInternalName[] = QUELMAR_INTERNAL_NAME;
const char g_szOriginalFilename[] = QUELMAR_INTERNAL_NAME;
const char g_szCompanyName[] = QUELMAR_COMPANY_NAME;
const char g_szFileDescription[] = QUELMAR_FILE_DESCRIPTION;
const char g_szLegalCopyright[] = QUELMAR_LEGAL_COPYRIGHT;
const char g_szProductName[] = QUELMAR_PRODUCT_NAME;

const char g_szExecutableName[] = QUELMAR_EXECUTABLE_NAME;
const char g_szAppId[] = QUELMAR_APP_ID;
const char g_szIconName[] = QUELMAR_ICON_NAME;

namespace {

struct VersionField {
    const char* pszName;
    const char* pszValue;
};

const VersionField kStringBlock[] = {
    {"CompanyName", g_szCompanyName},       {"FileDescription", g_szFileDescription},
    {"FileVersion", g_szFileVersion},       {"InternalName", g_szInternalName},
    {"LegalCopyright", g_szLegalCopyright}, {"OriginalFilename", g_szOriginalFilename},
    {"ProductName", g_szProductName},       {"ProductVersion", g_szProductVersion},
};

} // namespace

const char* VersionString(const char* name) {
    if (name == nullptr) {
        return "";
    }
    for (const VersionField& field : kStringBlock) {
        if (std::strcmp(field.pszName, name) == 0) {
            return field.pszValue;
        }
    }
    return "";
}
