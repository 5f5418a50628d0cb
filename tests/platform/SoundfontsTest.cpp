// SPDX-License-Identifier: GPL-3.0-or-later
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sound/Soundfonts.h"

namespace {

namespace fs = std::filesystem;

// Checks how a soundfont is told from other files by its first bytes, and how one is picked from a
// list of paths. The lookup tests write small files into a folder made for each test and removed
// after it, so the list they pass decides the answer. The table of file heads goes through both
// the platform's check and FluidSynth's own, and the two must agree. The last test reads the
// built-in list alone and judges its order, not whether the files are installed.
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
        // The length is given because the size field holds zero bytes, at which a C string would
        // end. The size, low byte first, is 4: just the "sfbk" after it.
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
    // Named like a soundfont but holding text, so a lookup that trusted the extension would stop
    // here instead of at good.sf2.
    std::string text = MakeText("text.sf2");
    std::string good = MakeSoundfont("good.sf2");
    std::string later = MakeSoundfont("later.sf2");
    EXPECT_EQ(platform::FindSoundfont({missing, text, good, later}), good);
}

TEST_F(SoundfontLookupTest, NoneFoundGivesEmpty) {
    // A path that does not exist, a text file and a folder are each passed over.
    EXPECT_EQ(
        platform::FindSoundfont({(dir_ / "a.sf2").string(), MakeText("b.sf2"), dir_.string()}), "");
    EXPECT_EQ(platform::FindSoundfont({}), "");
}

// The file heads that tell a soundfont from other files, each judged as the synthesizer's own
// library judges it.
TEST_F(SoundfontLookupTest, KnowsASoundfontByItsHead) {
    using namespace std::string_literals;
    // RIFF, sfbk and the INFO list's version chunk: 2.1 for sf2, 3.1 for sf3.
    const std::string sf2 = "RIFF\x20\x00\x00\x00sfbkLIST\x14\x00\x00\x00INFO"
                            "ifil\x04\x00\x00\x00\x02\x00\x01\x00"s;
    // Differs from sf2 only in the major version, stored low byte first: 03 00 is 3. The s suffix
    // keeps the zero bytes, which a plain literal would lose on becoming a string.
    const std::string sf3 = "RIFF\x20\x00\x00\x00sfbkLIST\x14\x00\x00\x00INFO"
                            "ifil\x04\x00\x00\x00\x03\x00\x01\x00"s;
    const struct {
        const char* name;
        std::string bytes;
        bool soundfont;
    } cases[] = {
        {"sf2.sf2", sf2, true},
        {"sf3.sf3", sf3, true},
        {"head-only.sf2", "RIFF\x04\x00\x00\x00sfbk"s, true},
        {"wave.sf2", "RIFF\x24\x00\x00\x00WAVEfmt "s, false},
        {"lowercase.sf2", "riff\x04\x00\x00\x00sfbk"s, false},
        {"short.sf2", "RIFF\x04\x00\x00\x00sfb"s, false},
        {"riff-only.sf2", "RIFF"s, false},
        {"empty.sf2", ""s, false},
        {"text.sf2", "not a soundfont at all"s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_ / c.name).string();
        // The unnamed stream closes at the end of this statement, so the bytes are on file before
        // either check opens it.
        std::ofstream(path, std::ios::binary).write(c.bytes.data(),
                                                    static_cast<std::streamsize>(c.bytes.size()));
        EXPECT_EQ(platform::LooksLikeSoundfont(path), c.soundfont);
        EXPECT_EQ(fluid_is_soundfont(path.c_str()) != 0, c.soundfont);
    }
    EXPECT_FALSE(platform::LooksLikeSoundfont((dir_ / "missing.sf2").string()));
    EXPECT_FALSE(platform::LooksLikeSoundfont(dir_.string()));  // a folder
}

TEST(SoundfontCandidatesTest, LooksForFluidR3FirstThenTimGM6mbThenTheDefault) {
    auto list = platform::DefaultSoundfontCandidates();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    // A name that is not listed gets list.size(), which places it after every listed one.
    auto position = [&](const std::string& name) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (fs::path(list[i]).filename() == name) return i;
        }
        return list.size();
    };
    EXPECT_LT(position("FluidR3_GM.sf2"), position("TimGM6mb.sf2"));
    EXPECT_LT(position("TimGM6mb.sf2"), position("default-GM.sf2"));
    // Closes the chain: default-GM is really listed, and the two names before it, having smaller
    // positions, must be too.
    EXPECT_LT(position("default-GM.sf2"), list.size());
}

}  // namespace
