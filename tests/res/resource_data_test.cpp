// The icon images and version block as compiled into quelmar_res, and the
// generated desktop files that carry the same version and texts.
#include "res/accessible_names.h"
#include "res/dialog_template.h"
#include "res/icon_data.h"
#include "res/resource.h"
#include "res/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t BigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The closing IEND chunk: length 0, type, CRC.
constexpr unsigned char kPngEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};

TEST(MainIcon, HoldsThe16_32And48PixelImagesInOrder) {
    ASSERT_EQ(g_mainIconImageCount, 3);
    const int sizes[] = {16, 32, 48};
    for (int i = 0; i < g_mainIconImageCount; ++i) {
        EXPECT_EQ(g_mainIconImages[i].nSize, sizes[i]) << "image " << i;
    }
}

TEST(MainIcon, EachImageIsACompleteRgbaPngOfItsSize) {
    for (int i = 0; i < g_mainIconImageCount; ++i) {
        const IconImage& image = g_mainIconImages[i];
        SCOPED_TRACE(testing::Message() << image.nSize << " px");
        // Signature, then IHDR as the first chunk, then at least IEND.
        ASSERT_GE(image.nLength, sizeof kPngSignature + 25 + sizeof kPngEnd);
        EXPECT_EQ(std::memcmp(image.pData, kPngSignature, sizeof kPngSignature), 0);
        const unsigned char* ihdr = image.pData + 8;
        EXPECT_EQ(BigEndian32(ihdr), 13u);
        EXPECT_EQ(std::memcmp(ihdr + 4, "IHDR", 4), 0);
        EXPECT_EQ(BigEndian32(ihdr + 8), static_cast<std::uint32_t>(image.nSize));  // width
        EXPECT_EQ(BigEndian32(ihdr + 12), static_cast<std::uint32_t>(image.nSize)); // height
        EXPECT_EQ(ihdr[16], 8);                                                     // bit depth
        EXPECT_EQ(ihdr[17], 6); // colour type: RGB with alpha, for the transparent background
        EXPECT_EQ(
            std::memcmp(image.pData + image.nLength - sizeof kPngEnd, kPngEnd, sizeof kPngEnd), 0);
    }
}

TEST(MainIcon, EmbeddedBytesAreTheCommittedFiles) {
    for (int i = 0; i < g_mainIconImageCount; ++i) {
        const IconImage& image = g_mainIconImages[i];
        const std::string file = ReadFile(std::string(QUELMAR_ICON_DIR) + "/quelmar-" +
                                          std::to_string(image.nSize) + ".png");
        ASSERT_EQ(image.nLength, file.size()) << image.nSize << " px";
        EXPECT_EQ(std::memcmp(image.pData, file.data(), file.size()), 0) << image.nSize << " px";
    }
}

TEST(VersionBlock, NumbersAndNames) {
    EXPECT_EQ(g_versionNumbers[0], 1u);
    EXPECT_EQ(g_versionNumbers[1], 0u);
    EXPECT_EQ(g_versionNumbers[2], 0u);
    EXPECT_EQ(g_versionNumbers[3], 1u);
    EXPECT_STREQ(g_szFileVersion, "1.0.0.1");
    EXPECT_STREQ(g_szProductVersion, "1.0.0.1");
    EXPECT_STREQ(g_szInternalName, "Quelmar.EXE");
    EXPECT_STREQ(g_szOriginalFilename, "Quelmar.EXE");
    EXPECT_STREQ(g_szExecutableName, "quelmar");
    EXPECT_STREQ(g_szIconName, "quelmar");
}

TEST(VersionBlock, StringBlockLookupByFieldName) {
    struct Row {
        const char* name;
        const char* value;
    };
    const Row rows[] = {
        {"FileVersion", "1.0.0.1"},
        {"ProductVersion", "1.0.0.1"},
        {"InternalName", "Quelmar.EXE"},
        {"OriginalFilename", "Quelmar.EXE"},
        {"CompanyName", g_szCompanyName},
        {"FileDescription", g_szFileDescription},
        {"LegalCopyright", g_szLegalCopyright},
        {"ProductName", g_szProductName},
        // Not fields of the block: the empty answer, never a crash.
        {"Comments", ""},
        {"internalname", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(VersionString(row.name), row.value) << "field \"" << row.name << '"';
    }
    EXPECT_STREQ(VersionString(nullptr), "");
    for (const char* text :
         {g_szCompanyName, g_szFileDescription, g_szLegalCopyright, g_szProductName}) {
        EXPECT_STRNE(text, "");
    }
}

TEST(DesktopFiles, CarryTheVersionBlocksVersionAndTexts) {
    const std::string desktop = ReadFile(QUELMAR_DESKTOP_FILE);
    EXPECT_NE(desktop.find(std::string("\nName=") + g_szProductName + "\n"), std::string::npos);
    EXPECT_NE(desktop.find(std::string("\nComment=") + g_szFileDescription + "\n"),
              std::string::npos);
    EXPECT_NE(desktop.find(std::string("\nExec=") + g_szExecutableName + "\n"), std::string::npos);
    EXPECT_NE(desktop.find(std::string("\nIcon=") + g_szIconName + "\n"), std::string::npos);
    EXPECT_NE(desktop.find(std::string("\nX-Quelmar-Version=") + g_szFileVersion + "\n"),
              std::string::npos);

    const std::string metainfo = ReadFile(QUELMAR_METAINFO_FILE);
    for (const std::string& element : {
             std::string("<id>") + g_szAppId + "</id>",
             std::string("<name>") + g_szProductName + "</name>",
             std::string("<summary>") + g_szFileDescription + "</summary>",
             std::string("<developer_name>") + g_szCompanyName + "</developer_name>",
             std::string("<release version=\"") + g_szFileVersion + "\"",
             std::string("<launchable type=\"desktop-id\">") + g_szAppId + ".desktop</launchable>",
             std::string("<binary>") + g_szExecutableName + "</binary>",
         }) {
        EXPECT_NE(metainfo.find(element), std::string::npos) << element;
    }
}

} // namespace

// A control that shows no text of its own (a box, a list, a blank button, an
// icon) is named for screen readers, each name once in its dialog; controls
// with text are named by it and need no entry.
TEST(AccessibleNames, EveryControlWithoutTextHasOneOfItsOwn) {
    for (unsigned dialogId : {IDD_SCORESHEET, IDD_ABOUTBOX}) {
        const DialogTemplate* tmpl = FindDialogTemplate(dialogId);
        ASSERT_NE(tmpl, nullptr) << dialogId;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < tmpl->nItems; ++i) {
            const DialogItemTemplate& item = tmpl->pItems[i];
            const bool hasText = item.pszText != nullptr && item.pszText[0] != '\0';
            const char* name = FindAccessibleName(dialogId, item.nId, item.nResourceId);
            if (hasText) {
                continue;
            }
            ASSERT_NE(name, nullptr) << "dialog " << dialogId << ", control " << i;
            EXPECT_STRNE(name, "") << "dialog " << dialogId << ", control " << i;
            names.emplace_back(name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << dialogId;
    }
    EXPECT_EQ(FindAccessibleName(IDD_ABOUTBOX, IDC_STATIC, 0), nullptr);
    EXPECT_EQ(FindAccessibleName(IDD_SCORESHEET, IDOK), nullptr);
}
