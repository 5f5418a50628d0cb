// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the tonvale-render binary as a user would and checks its output and files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tonelab/Synthesis.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a scratch folder, writes its input there, runs the program through the shell and
// examines the exit status, both output streams and the folder. Expected sounds and tables come
// from calling the tonelab library in this process on the same text, so the tests check that the
// program passes its input and results through unchanged. The exit statuses seen here are 0 for
// success, 1 for text without a number, and 2 for wrong arguments or a file error. A status of -1
// means that the program could not be started or did not exit normally.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class TonvaleRenderTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep tests that run in parallel apart.
        dir_ = fs::temp_directory_path() /
               ("tonvale-render-test-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(dir_);
        // Creates parents as well, because the name of a parameterised test contains a slash and
        // so adds a level to the path.
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A name may include a subfolder, which must already exist. Binary mode keeps the bytes as
    // given, and the temporary stream closes at the end of its statement, so the file is complete
    // before the program runs.
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The arguments go into the shell command as they are, so one string can hold several of them
    // and callers must quote paths themselves. The pipe carries standard output only; standard
    // error takes a detour through a file.
    Outcome Render(const std::string& args) {
        const fs::path errPath = dir_ / "stderr.txt";
        const std::string command =
            std::string("'") + TONVALE_RENDER + "' " + args + " 2>'" + errPath.string() + "'";
        Outcome run;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return run;
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
        // Comes after reading to the end of the output: closing earlier could kill a program that
        // is still writing.
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(errPath);
        std::stringstream text;
        text << err.rdbuf();
        run.err = text.str();
        // Must go before the test lists the folder, or stderr.txt would appear among the program's
        // own files.
        fs::remove(errPath);
        return run;
    }

    std::vector<std::string> Entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives no particular order, so the names are sorted to compare with
        // a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// Single quotes make the shell take the path literally, spaces included.
std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Returns an empty list if the file can't be opened as a sound. One sample is read per frame,
// which covers the whole file only for mono; callers that care check info.channels.
std::vector<int16_t> ReadWav(const fs::path& path, SF_INFO& info) {
    // libsndfile expects the format field to be zero when it opens a file for reading.
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    sf_read_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

tonelab::WaveTable TableOf(const std::wstring& text) {
    tonelab::WaveTable table;
    tonelab::ParseWaveTable(text, table);
    return table;
}

TEST_F(TonvaleRenderTest, WritesTheFourSoundsAndPrintsTheTable) {
    const fs::path values = Write("values.txt", "3，1；2\n0.3\n");
    const fs::path out = dir_ / "out";
    const Outcome run = Render(Quoted(values) + " " + Quoted(out));
    ASSERT_EQ(run.status, 0) << run.err;
    // The values 3, 1, 2 and 0.3 have a range of 2.7, so 1 becomes 0.7 / 2.7 and 2 becomes 1.7 /
    // 2.7. The 5 counts the closing copy of the first entry.
    EXPECT_EQ(run.out, "5\n1 0.259259254 0.629629612 0 1\n");

    // Must spell the same text as the file above, here in wide characters instead of UTF-8.
    const tonelab::WaveTable table = TableOf(L"3，1；2\n0.3\n");
    const struct {
        const char* name;
        std::vector<int16_t> expected;
    } sounds[] = {{"single.wav", tonelab::MakeSingleWave(table)},
                  {"periodic.wav", tonelab::MakePeriodicSound(table)},
                  {"decaying.wav", tonelab::MakeDecayingSound(table)},
                  {"eight.wav", tonelab::MakeEightTones(table)}};
    for (const auto& sound : sounds) {
        SF_INFO info;
        const std::vector<int16_t> samples = ReadWav(out / sound.name, info);
        EXPECT_EQ(info.samplerate, 44100) << sound.name;
        EXPECT_EQ(info.channels, 1) << sound.name;
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << sound.name;
        EXPECT_EQ(samples, sound.expected) << sound.name;
    }
    // Only the four files: no temporary file is left behind.
    EXPECT_EQ(Entries(out), (std::vector<std::string>{"decaying.wav", "eight.wav", "periodic.wav",
                                                      "single.wav"}));
}

TEST_F(TonvaleRenderTest, ReplacesExistingFiles) {
    const fs::path out = dir_ / "out";
    // Write does not create folders, so this has to come first.
    fs::create_directories(out);
    Write("out/single.wav", "not a sound");
    const Outcome run = Render(Quoted(Write("values.txt", "0 1")) + " " + Quoted(out));
    ASSERT_EQ(run.status, 0) << run.err;
    SF_INFO info;
    // A file left as it was would not open as a sound, and the empty list would fail the
    // comparison.
    EXPECT_EQ(ReadWav(out / "single.wav", info), tonelab::MakeSingleWave(TableOf(L"0 1")));
}

TEST_F(TonvaleRenderTest, JsonPrintsTheTableAndWritesNothing) {
    const fs::path values = Write("values.txt", "0 1");
    const Outcome run = Render("--json " + Quoted(values));
    ASSERT_EQ(run.status, 0) << run.err;
    // "typed" is what the window's label counts ("共2个数据"); "count" adds the closing copy.
    EXPECT_EQ(run.out, "{\"count\": 3, \"values\": [0, 1, 0], \"typed\": 2}\n");
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"values.txt"}));
}

// Nine significant digits are enough to restore any float exactly, so the comparisons allow no
// tolerance. The text yields ten entries, because exponents are scanned again: 0.1, 1e-7, -7, 0.7,
// 2, 1000, 3, 0, -3.3 and the closing copy. The range is therefore -7..1000, which gives fractions
// that need all their digits.
TEST_F(TonvaleRenderTest, PrintedValuesReadBackAsTheSameFloats) {
    const std::string text = "0.1 1e-7 0.7 2 1e3,0 -3.3";
    const tonelab::WaveTable table = TableOf(L"0.1 1e-7 0.7 2 1e3,0 -3.3");
    const fs::path values = Write("values.txt", text);

    const Outcome plain = Render(Quoted(values) + " " + Quoted(dir_ / "out"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::istringstream lines(plain.out);
    int count = 0;
    lines >> count;
    ASSERT_EQ(count, table.count);
    for (int k = 0; k < count; ++k) {
        std::string word;
        lines >> word;
        EXPECT_EQ(std::strtof(word.c_str(), nullptr), table.values[k]) << word;
    }

    const Outcome json = Render("--json " + Quoted(values));
    ASSERT_EQ(json.status, 0) << json.err;
    const size_t open = json.out.find('[');
    const size_t close = json.out.find(']');
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    std::string list = json.out.substr(open + 1, close - open - 1);
    // With the commas turned into blanks, the stream splits the list into words.
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream numbers(list);
    std::string word;
    int k = 0;
    while (numbers >> word) {
        // Keeps a list that is too long from reading past the used entries; the check after the
        // loop catches one that is too short.
        ASSERT_LT(k, table.count);
        EXPECT_EQ(std::strtof(word.c_str(), nullptr), table.values[k]) << word;
        ++k;
    }
    EXPECT_EQ(k, table.count);
    // Searching backwards from position 0 can match only there, so this tests how the output
    // starts.
    EXPECT_EQ(json.out.rfind("{\"count\": " + std::to_string(table.count) + ", \"values\": [", 0),
              0u);
}

TEST_F(TonvaleRenderTest, MalformedUtf8SeparatesNumbers) {
    // The literal is split because a hex escape takes in every hex digit that follows: "\xff2"
    // would be one escape. The second bad sequence is a three-byte character missing its last
    // byte, and decoding it must not swallow the 3.
    const Outcome run = Render("--json " + Quoted(Write("values.txt",
                                                        "1\xff"
                                                        "2\xe4\xb8"
                                                        "3")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"count\": 4, \"values\": [0, 0.5, 1, 0], \"typed\": 3}\n");
}

TEST_F(TonvaleRenderTest, TextWithoutNumbersWritesNothing) {
    const fs::path out = dir_ / "out";
    const Outcome run = Render(Quoted(Write("values.txt", "没有数字 abc")) + " " + Quoted(out));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no number"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The output folder may be created only once the text has proved to hold a number.
    EXPECT_FALSE(fs::exists(out));
}

struct BadArguments {
    const char* args;
    const char* named;  // the first line: what is wrong, before the usage
};
void PrintTo(const BadArguments& b, std::ostream* os) { *os << "'" << b.args << "'"; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TonvaleRenderUsageTest : public TonvaleRenderTest,
                               public testing::WithParamInterface<BadArguments> {};

TEST_P(TonvaleRenderUsageTest, NamesWhatIsWrongAndShowsTheUsage) {
    const Outcome run = Render(GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string{"tonvale-render: "} + GetParam().named);
    EXPECT_NE(run.err.find("usage: tonvale-render VALUES.txt OUTDIR"), std::string::npos);
    EXPECT_EQ(run.out, "");
}

// None of the named files exist, so these messages also show that the arguments are checked before
// a file is opened. With --json a single file is accepted, which makes the second name the
// unexpected one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TonvaleRenderUsageTest,
    testing::Values(BadArguments{"", "the file of values is missing"},
                    BadArguments{"only-one.txt", "the output folder is missing"},
                    BadArguments{"a.txt b c", "unexpected argument 'c'"},
                    BadArguments{"--json", "the file of values is missing"},
                    BadArguments{"--xml a.txt", "unknown option '--xml'"},
                    BadArguments{"--json a.txt b", "unexpected argument 'b'"}));

TEST_F(TonvaleRenderTest, UnreadableValuesGiveTheSystemsReason) {
    const Outcome missing = Render(Quoted(dir_ / "missing.txt") + " " + Quoted(dir_ / "out"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    // On Linux a directory can be opened for reading and fails only at the first read, so this
    // covers errors while reading, as the case above covers errors on opening.
    const Outcome folder = Render("--json " + Quoted(dir_));
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("Is a directory"), std::string::npos) << folder.err;
}

TEST_F(TonvaleRenderTest, UnwritableFolderGivesTheSystemsReason) {
    const fs::path values = Write("values.txt", "0 1");
    // A path below a regular file can't be created even by root, unlike one that merely lacks
    // write permission. The empty output checked below means that the table isn't printed before
    // the folder is known to work.
    const Outcome run = Render(Quoted(values) + " " + Quoted(values / "out"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Not a directory"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
