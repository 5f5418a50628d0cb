// SPDX-License-Identifier: GPL-3.0-or-later
// lirvane-journal: what the trainer's practice journal holds, for a learner or a teacher.
//
//   lirvane-journal [--journal FILE] list
//   lirvane-journal [--journal FILE] show SCORE
//   lirvane-journal [--journal FILE] export --csv|--json [--since YYYY-MM-DD] [SCORE]
//   lirvane-journal [--journal FILE] ranges
//   lirvane-journal [--journal FILE] export --ranges --csv|--json [--since YYYY-MM-DD]
//
// Exit status: 0 done; 1 the journal is missing or cannot be read, or SCORE is not in it;
// 2 bad arguments or an output that cannot be written.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramOptions.h"
#include "trainer/journal/JournalDatabase.h"
#include "trainer/journal/JournalExport.h"
#include "trainer/listening/NoteName.h"

namespace {

// Turns one command line into one report from the practice journal. ParseArguments fills an
// Options and refuses wrong combinations before the journal is opened, so the later steps rely on
// its checks. main then opens the database read-only, resolves SCORE to exactly one entry and lets
// a text builder or one of the export functions produce the whole output as a string. That string
// is printed only after all reading has succeeded, so a journal error leaves standard output
// empty. Messages go to standard error, and the three constants are the exit statuses.
constexpr int kDone = 0;
constexpr int kNoJournal = 1;
constexpr int kBadUse = 2;

// Ignores the result of fwrite: the stream keeps its error flag, which main checks once after the
// report.
void Print(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

constexpr const char* kUsage =
    "usage: lirvane-journal [--journal FILE] list\n"
    "       lirvane-journal [--journal FILE] show SCORE\n"
    "       lirvane-journal [--journal FILE] export --csv|--json [--since YYYY-MM-DD] [SCORE]\n"
    "       lirvane-journal [--journal FILE] ranges\n"
    "       lirvane-journal [--journal FILE] export --ranges --csv|--json [--since YYYY-MM-DD]\n";

constexpr const char* kHelp =
    "Reads the practice journal that the trainer keeps of every playing it judged and of\n"
    "every voice range it kept.\n\n"
    "  list              the scores practised: key, playings, last day, best score, title\n"
    "  show SCORE        a score's figures per phrase (playings, best and mean score, last\n"
    "                    day) and per note (share sung within 50 cents, median cents)\n"
    "  export            the playings with their notes: --csv (one line per note) or --json\n"
    "    --since DATE    only playings (or ranges) from that day on (YYYY-MM-DD, local\n"
    "                    time)\n"
    "    --ranges        the voice ranges kept instead of the playings\n"
    "  ranges            the voice ranges the range test kept, the newest first: when, the\n"
    "                    lowest - highest note, their MIDI keys, doubtful, the microphone\n"
    "  SCORE             the beginning of a score's key (as list shows it) or its title\n"
    "  --journal FILE    the journal to read (default: $XDG_DATA_HOME/lirvane/journal.sqlite,\n"
    "                    ~/.local/share/lirvane/journal.sqlite when it is not set)\n"
    "  -h, --help        print this help and exit\n"
    "  -v, --version     print the program's name and version and exit\n\n"
    "Exit status: 0 done; 1 the journal is missing or cannot be read, or SCORE is not in\n"
    "it; 2 bad arguments or an output that cannot be written. See lirvane-journal(1).\n";

struct Options {
    std::string journal;
    std::string command;
    std::string score;
    // Holds the option as typed, "--csv" or "--json", dashes included; main compares against that
    // spelling. Empty means none was given.
    std::string format;
    // Without a value the export has no lower bound in time.
    std::optional<std::string> since;
    bool ranges = false;  // export the ranges
};

// Checks the shape first and the numbers after. The length test makes the fixed indexes valid, and
// the digit test ensures that std::stoi gets two digits and cannot throw. Month lengths are not
// consulted: 2024-13-01 is refused, 2024-02-31 passes.
bool IsDay(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    const int month = std::stoi(s.substr(5, 2));
    const int day = std::stoi(s.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Sorts the arguments into options and plain words in one pass, then checks the combination, so
// options may stand before or after the command. Returns the first complaint, or nullopt when `o`
// is ready for use.
std::optional<std::string> ParseArguments(int argc, char** argv, Options& o) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool takesValue = a == "--journal" || a == "--since";
        // Tested before either branch reads argv[++i], so that read stays inside the array. An
        // empty value is refused too; one starting with a dash is taken as the value.
        if (takesValue && (i + 1 >= argc || argv[i + 1][0] == '\0'))
            return "the option '" + a + "' needs a value";
        if (a == "--journal") {
            o.journal = argv[++i];
        } else if (a == "--since") {
            o.since = argv[++i];
            if (!IsDay(*o.since)) return "--since needs a day as YYYY-MM-DD, not '" + *o.since + "'";
        } else if (a == "--csv" || a == "--json") {
            // Repeating the same format is harmless; only two different ones conflict.
            if (!o.format.empty() && o.format != a) return std::string{"choose one of --csv and --json"};
            o.format = a;
        } else if (a == "--ranges") {
            // A lone "-" does not count as an option and falls through to the words.
            o.ranges = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) return std::string{"a command is missing (list, show, export or ranges)"};
    o.command = words[0];
    if (o.command != "list" && o.command != "show" && o.command != "export" && o.command != "ranges")
        return "unknown command '" + o.command + "'";
    if (o.ranges && o.command != "export") return std::string{"--ranges belongs to export"};
    // Comes before the general count check, so that a score given with --ranges gets the more
    // specific message.
    if (o.ranges && words.size() > 1) return std::string{"the ranges belong to no score: drop '" + words[1] + "'"};
    // The limit counts the command itself, so words[most] is the first surplus word: for "list a
    // b" the limit is 1 and the message names "a".
    const size_t most = o.command == "list" || o.command == "ranges" ? 1 : 2;
    if (words.size() > most) return "unexpected argument '" + words[most] + "'";
    if (words.size() == 2) o.score = words[1];
    // Also catches a SCORE given as an empty string. main dereferences the score it found for
    // show, and relies on this check.
    if (o.command == "show" && o.score.empty()) return std::string{"show needs a SCORE"};
    if (o.command == "export" && o.format.empty()) return std::string{"export needs --csv or --json"};
    if (o.command != "export" && (!o.format.empty() || o.since))
        return "--csv, --json and --since belong to export";
    if (o.journal.empty()) o.journal = DefaultJournalPath();
    return std::nullopt;
}

// Rounding can leave a bare minus sign: -0.04 with one decimal prints as "-0.0", which becomes
// "0.0". The two spellings tested cover zero and one decimal, the only precisions used here.
std::string Fixed(double v, int decimals) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    std::string s = b;
    if (s == "-0" || s == "-0.0") s = s.substr(1);
    return s;
}

// Works on the rounded text, not on the number, so -0.04 gives "+0.0" and 12.34 gives "+12.3".
std::string Signed(double v) {
    std::string s = Fixed(v, 1);
    return s[0] == '-' ? s : "+" + s;
}

// Phrases are counted from 0 in the journal and from 1 for the reader; no phrase stands for the
// score as a whole.
std::string PhraseName(const std::optional<int>& phrase) {
    return phrase ? "phrase " + std::to_string(*phrase + 1) : std::string{"whole score"};
}

std::string List(JournalDatabase& db) {
    std::string out;
    char line[128];
    for (const JournalScoreSummary& s : db.Scores()) {
        // The buffer takes only the short columns. The title, which may have any length, is
        // appended outside it and so is never cut.
        std::snprintf(line, sizeof line, "%s  %6d  %s  %4s  ", s.sha256.substr(0, 12).c_str(),
                      s.playings, s.lastPlayed.substr(0, 10).c_str(),
                      s.best ? std::to_string(*s.best).c_str() : "--");
        out += line + s.title + "\n";
    }
    return out;
}

// Newest first, as list: the last test is what a teacher looks for.
std::string Ranges(JournalDatabase& db) {
    // The reverse walk gives the newest first only as long as the database returns the ranges
    // oldest first.
    std::vector<JournalRange> ranges = db.Ranges();
    std::string out;
    char line[256];
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        const std::string names = NoteName(r->low) + " - " + NoteName(r->high);
        const std::string keys = std::to_string(r->low) + "-" + std::to_string(r->high);
        // The doubtful column is padded even when empty, which keeps the microphone names aligned.
        std::snprintf(line, sizeof line, "%s  %-11s  %-7s  %-8s  ", r->testedAt.c_str(), names.c_str(),
                      keys.c_str(), r->doubtful ? "doubtful" : "");
        out += line + (r->microphone.empty() ? std::string{"(default microphone)"} : r->microphone) + "\n";
    }
    return out;
}

// Reads the day rows once and filters them again for each phrase, while the note figures are
// queried per phrase.
std::string Show(JournalDatabase& db, const JournalScoreSummary& s) {
    std::string out = s.title + "  (" + s.sha256 + ")\n";
    const std::vector<JournalDay> days = db.Days(s.sha256);
    for (const std::optional<int>& phrase : db.Phrases(s.sha256)) {
        int playings = 0, best = -1;
        double sum = 0.0;
        std::string last;
        for (const JournalDay& d : days) {
            // Compares optionals: the whole-score rows, which have no phrase, match only the
            // whole-score entry.
            if (d.phrase != phrase) continue;
            playings += d.playings;
            best = std::max(best, d.best);
            // Weights each day's mean by its playings. Two playings at 70 and three at 80 give 380
            // / 5 = 76.0, where averaging the two days would give 75.
            sum += d.mean * d.playings;
            // The last matching row wins, so this depends on Days returning the days in ascending
            // order.
            last = d.day;
        }
        out += PhraseName(phrase) + ": " + std::to_string(playings) + " scored playings";
        // Guards the division below, and keeps the starting best of -1 from being shown.
        if (playings > 0) {
            out += ", best " + std::to_string(best) + ", mean " + Fixed(sum / playings, 1) +
                   ", last " + last;
        }
        out += "\n";
        for (const JournalNoteFigure& n : db.NoteFigures(s.sha256, phrase)) {
            char line[160];
            // The share is a fraction, so 0.5 prints as 50%. A note without a median is reported
            // as "not sung" rather than as 0 cents.
            std::snprintf(line, sizeof line,
                          "  note %-3d key %-3d  %4d judged  %5s%% within 50 cents  median %s\n",
                          n.idx + 1, n.key, n.playings, Fixed(100.0 * n.InTuneShare(), 0).c_str(),
                          n.medianCents ? (Signed(*n.medianCents) + " cents").c_str() : "not sung");
            out += line;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered only when it is the sole argument; next to others, --help reaches ParseArguments
    // and is refused as an unknown option.
    if (argc == 2 && (std::string_view{argv[1]} == "--help" || std::string_view{argv[1]} == "-h")) {
        Print(stdout, std::string{kUsage} + '\n' + kHelp);
        return kDone;
    }
    if (argc == 2 && (std::string_view{argv[1]} == "--version" || std::string_view{argv[1]} == "-v")) {
        Print(stdout, platform::VersionLine("lirvane-journal") + '\n');
        return kDone;
    }
    Options options;
    if (const std::optional<std::string> wrong = ParseArguments(argc, argv, options)) {
        Print(stderr, "lirvane-journal: " + *wrong + '\n' + kUsage);
        return kBadUse;
    }
    std::string out;
    try {
        // Opened inside the try block, so a failure to open and a failure during a later query end
        // in the same handler.
        JournalDatabase db{options.journal, JournalDatabase::Access::ReadOnly};
        std::optional<JournalScoreSummary> score;
        if (!options.score.empty()) {
            const std::vector<JournalScoreSummary> found = db.FindScores(options.score);
            if (found.empty()) {
                Print(stderr, "lirvane-journal: no score '" + options.score + "' in " +
                                  options.journal + '\n');
                return kNoJournal;
            }
            // An ambiguous SCORE counts as bad use, not as a journal fault. The candidates are
            // listed with the same 12-character keys that list prints, so the user can copy a
            // longer beginning.
            if (found.size() > 1) {
                std::string names;
                for (const JournalScoreSummary& s : found) names += "\n  " + s.sha256.substr(0, 12) + "  " + s.title;
                Print(stderr, "lirvane-journal: '" + options.score + "' names " +
                                  std::to_string(found.size()) + " scores; give more of the key:" +
                                  names + '\n');
                return kBadUse;
            }
            score = found[0];
        }
        if (options.command == "list") {
            out = List(db);
        } else if (options.command == "show") {
            out = Show(db, *score);
        } else if (options.command == "ranges") {
            out = Ranges(db);
        } else if (options.ranges) {
            const std::vector<JournalRange> ranges = db.Ranges(options.since);
            out = options.format == "--csv" ? JournalRangesCsv(ranges) : JournalRangesJson(ranges);
        } else {
            // Without a SCORE the first argument is nullopt and the export is not limited to one
            // score.
            const std::vector<JournalPlaying> playings =
                db.Playings(score ? std::optional<std::string>{score->sha256} : std::nullopt, options.since);
            out = options.format == "--csv" ? JournalCsv(playings) : JournalJson(playings);
        }
    } catch (const JournalError& e) {
        std::string why;
        // The faults with a plain remedy or explanation get their own wording; the others pass on
        // the database's message alone.
        switch (e.Fault()) {
            case JournalFault::Missing: why = "there is no journal (the trainer writes it once a playing has been judged)"; break;
            case JournalFault::Damaged: why = std::string{"it is damaged: "} + e.what(); break;
            case JournalFault::Newer: why = std::string{"a newer program wrote it: "} + e.what(); break;
            case JournalFault::Locked: why = "another program holds it; try again"; break;
            default: why = e.what(); break;
        }
        Print(stderr, "lirvane-journal: cannot read " + options.journal + ": " + why + '\n');
        return kNoJournal;
    }
    Print(stdout, out);
    // Flushing forces out what stdio still buffers, so a full disk or closed output shows up here;
    // ferror adds failures from the earlier fwrite. Without both, a cut-off export could end with
    // status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Print(stderr, "lirvane-journal: cannot write the standard output\n");
        return kBadUse;
    }
    return kDone;
}
