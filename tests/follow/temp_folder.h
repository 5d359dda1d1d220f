// A test in a folder of its own under the system's temporary folder, removed with all it holds
// when the test ends; by the standard library, so that it is the same on Windows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace quelmar::test {

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        for (int attempt = 0; m_dir.empty() && attempt < 100; ++attempt) {
            const auto dir =
                std::filesystem::temp_directory_path() / ("follower-" + std::to_string(seed()));
            if (std::filesystem::create_directory(dir)) {
                m_dir = dir.string();
            }
        }
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    const std::string& Folder() const { return m_dir; }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

private:
    std::string m_dir;
};

} // namespace quelmar::test
