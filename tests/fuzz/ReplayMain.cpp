// SPDX-License-Identifier: GPL-3.0-or-later
// Replays fuzzing corpora as an ordinary test: every file under the folders
// given on the command line goes through the harness once.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Takes the place of the fuzzing engine's main and calls the entry point that the linked harness
// defines. Inputs run one after another in this process, so static objects in a harness carry over
// between them. A harness that traps ends the whole run at that input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            // A path that does not exist also lands here and fails at the open below.
            files.emplace_back(argv[i]);
        }
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    // Finding no input at all is a failure, so an empty corpus cannot pass unnoticed.
    return replayed > 0 ? 0 : 1;
}
