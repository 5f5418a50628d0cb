// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of a score read back from the journal: per phrase and day the best and the mean
// score, per note how often it was sung in tune and how far off it usually was.
#include <algorithm>
#include <cmath>
#include <map>

#include "trainer/journal/JournalDatabase.h"
#include "trainer/journal/JournalStatement.h"

// Computes a score's statistics from the stored playings, with SQL doing the selection and, for
// days, the grouping too. Note figures are gathered in C++ instead, because their median needs all
// the values sorted. Columns are read by position, so each SELECT list and the reads below it must
// change together.
std::vector<JournalDay> JournalDatabase::Days(const std::string& sha256) {
    Statement s{*this,
                "SELECT phrase, substr(started_at, 1, 10) AS day, count(*), max(score), avg(score)"
                " FROM playings WHERE score_sha256 = ? AND finished AND score IS NOT NULL"
                " GROUP BY phrase, day ORDER BY phrase, day"};
    s.Bind(1, sha256);
    std::vector<JournalDay> out;
    while (s.Step()) {
        JournalDay d;
        d.phrase = s.OptionalInt(0);
        d.day = s.Text(1);
        d.playings = s.Int(2);
        d.best = s.Int(3);
        d.mean = s.Double(4);
        out.push_back(std::move(d));
    }
    return out;
}

// Unfinished playings count too, unlike in Days. Playings of the whole score have a NULL phrase,
// which DISTINCT folds into one entry and SQLite sorts first.
std::vector<std::optional<int>> JournalDatabase::Phrases(const std::string& sha256) {
    Statement s{*this, "SELECT DISTINCT phrase FROM playings WHERE score_sha256 = ? ORDER BY phrase"};
    s.Bind(1, sha256);
    std::vector<std::optional<int>> out;
    while (s.Step()) out.push_back(s.OptionalInt(0));
    return out;
}

std::vector<JournalNoteFigure> JournalDatabase::NoteFigures(const std::string& sha256,
                                                            std::optional<int> phrase) {
    // Subtracting the raise gives the key before raising: 62 played with a raise of 2 is 60. IS,
    // unlike =, also matches NULL with NULL, so an empty `phrase` selects the playings of the
    // whole score.
    Statement s{*this,
                "SELECT n.idx, n.key - coalesce(p.\"raise\", 0), n.sung, n.cents FROM playings p"
                " JOIN notes n ON n.playing_id = p.id"
                " WHERE p.score_sha256 = ?1 AND p.phrase IS ?2 ORDER BY p.started_at, p.id"};
    s.Bind(1, sha256).Bind(2, phrase);
    std::map<int, JournalNoteFigure> figures;
    std::map<int, std::vector<double>> cents;
    while (s.Step()) {
        const int idx = s.Int(0);
        JournalNoteFigure& f = figures[idx];
        f.idx = idx;
        // Overwritten by each row, so the last playing in the query's order decides the key.
        f.key = s.Int(1);
        ++f.playings;
        // A note marked sung but without cents raises only `playings`.
        if (s.Int(2) != 0 && !s.Null(3)) {
            const double c = s.Double(3);
            ++f.sung;
            if (std::fabs(c) <= InTuneCents) ++f.inTune;
            cents[idx].push_back(c);
        }
    }
    std::vector<JournalNoteFigure> out;
    for (auto& [idx, f] : figures) {
        std::vector<double>& c = cents[idx];
        if (!c.empty()) {
            std::sort(c.begin(), c.end());
            const size_t m = c.size() / 2;
            // With an even count the two middle values are averaged: -10, 5, 30, 40 gives m = 2
            // and (5 + 30) / 2 = 17.5. A note never sung keeps the default.
            f.medianCents = c.size() % 2 ? c[m] : (c[m - 1] + c[m]) / 2.0;
        }
        out.push_back(f);
    }
    return out;
}
