// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/hardening/ToolRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace hardening {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held; the temporary stream closes at the end of the statement, so the
// bytes are written out before the return.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Output goes to files rather than pipes, so a tool that prints a lot cannot block while the
// parent waits for it.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const fs::path& folder) {
    // The output goes outside the folder, which a test may have made read-only or full.
    std::string out = (fs::temp_directory_path() / "hardening-tool-out-XXXXXX").string();
    std::string err = (fs::temp_directory_path() / "hardening-tool-err-XXXXXX").string();
    // mkstemp writes the chosen name over the X's, so `out` and `err` name the real files from
    // here on.
    const int o = ::mkstemp(out.data());
    const int e = ::mkstemp(err.data());
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers refer into `argv`, which must not change before the exec.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    ToolRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        // 126 means the redirection or folder change failed, 127 that the program could not be
        // started. The folder changes first, so a relative `program` is looked up inside it.
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(program.c_str(), pointers.data());
        ::_exit(127);
    }
    if (o >= 0) ::close(o);
    if (e >= 0) ::close(e);
    int raw = 0;
    // A failed fork or a death by signal leaves the status at -1.
    if (child > 0 && ::waitpid(child, &raw, 0) == child && WIFEXITED(raw)) {
        run.status = WEXITSTATUS(raw);
    }
    run.out = ReadBytes(out);
    run.err = ReadBytes(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

}  // namespace hardening
