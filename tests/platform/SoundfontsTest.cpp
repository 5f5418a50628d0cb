// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/sound/Soundfonts.h"

namespace {

namespace fs = std::filesystem;

// Checks which path FindSoundfont picks from a list, using real files, and the order of the
// default candidates. The fixture gives each test its own temporary directory and deletes it
// afterwards with all it holds.
class SoundfontLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("sf-lookup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A minimal file that has a soundfont's RIFF header.
    std::string MakeSoundfont(const std::string& name) {
        std::string path = (dir_ / name).string();
        std::ofstream f(path, std::ios::binary);
        // The length is given because the text contains zero bytes, where a plain string write
        // would stop. The 12 bytes are the RIFF tag, a little-endian size of 4 and the form type
        // sfbk.
        f.write("RIFF\x04\x00\x00\x00sfbk", 12);
        return path;
    }
    std::string MakeText(const std::string& name) {
        std::string path = (dir_ / name).string();
        std::ofstream(path) << "not a soundfont at all";
        return path;
    }

    fs::path dir_;
};

TEST_F(SoundfontLookupTest, TakesTheFirstCandidateThatIsASoundfont) {
    std::string missing = (dir_ / "missing.sf2").string();
    std::string text = MakeText("text.sf2");
    std::string good = MakeSoundfont("good.sf2");
    std::string later = MakeSoundfont("later.sf2");
    // The text file has the .sf2 extension too, so the choice rests on content, not on the name.
    EXPECT_EQ(platform::FindSoundfont({missing, text, good, later}), good);
}

TEST_F(SoundfontLookupTest, NoneFoundGivesEmpty) {
    // Three kinds of refusal: an absent file, one with the wrong content, and a directory.
    EXPECT_EQ(
        platform::FindSoundfont({(dir_ / "a.sf2").string(), MakeText("b.sf2"), dir_.string()}), "");
    EXPECT_EQ(platform::FindSoundfont({}), "");
}

TEST(SoundfontCandidatesTest, LooksForFluidR3FirstThenTimGM6mbThenTheDefault) {
    auto list = platform::DefaultSoundfontCandidates();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    auto position = [&](const std::string& name) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (fs::path(list[i]).filename() == name) return i;
        }
        // A name that is not in the list gets the position past the end.
        return list.size();
    };
    EXPECT_LT(position("FluidR3_GM.sf2"), position("TimGM6mb.sf2"));
    EXPECT_LT(position("TimGM6mb.sf2"), position("default-GM.sf2"));
    // Together with the two checks above, this proves that all three names are present, since each
    // position is smaller than the next.
    EXPECT_LT(position("default-GM.sf2"), list.size());
}

}  // namespace
