// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Points SDL's "disk" audio driver at a fresh file for one test, so the real
// output path can be checked sample by sample. Construct it before the sound
// backend brings SDL's audio up; read the file after the device has closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class DiskCapture {
  public:
    explicit DiskCapture(const std::string& driver = "disk") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("capture-") + info->test_suite_name() + "-" + info->name() +
                           "-" + std::to_string(::getpid()) + ".raw";
        std::replace(name.begin(), name.end(), '/', '_');
        path_ = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::remove(path_);
        setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    }
    ~DiskCapture() {
        std::filesystem::remove(path_);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    DiskCapture(const DiskCapture&) = delete;
    DiskCapture& operator=(const DiskCapture&) = delete;

    template <typename Sample>
    std::vector<Sample> Read() const {
        std::ifstream f(path_, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
        std::vector<Sample> samples(bytes.size() / sizeof(Sample));
        std::copy_n(bytes.data(), samples.size() * sizeof(Sample),
                    reinterpret_cast<char*>(samples.data()));
        return samples;
    }

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Where needle occurs in haystack, or -1.
template <typename T>
long FindSequence(const std::vector<T>& haystack, const std::vector<T>& needle) {
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? -1 : static_cast<long>(it - haystack.begin());
}
