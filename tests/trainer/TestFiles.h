// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder per test and whole-file helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Reads and writes whole files in binary mode, so line ends reach the tests unchanged, and gives
// each test an empty folder that is deleted afterwards.
inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes can be read back at
    // once.
    std::ofstream(path, std::ios::binary) << bytes;
}

class TempFolder {
  public:
    TempFolder() {
        // Null outside a running test, so create the object only inside one.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string{info->test_suite_name()} + "-" + info->name();
        for (char& c : name) {
            // Names of parameterized tests contain slashes, which would make nested folders.
            if (c == '/') c = '-';
        }
        path_ = std::filesystem::temp_directory_path() / ("trainer-test-" + name);
        // Clears what an interrupted run left.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    // A copy would delete the folder twice.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};
