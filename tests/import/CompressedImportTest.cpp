// SPDX-License-Identifier: GPL-3.0-or-later
// Compressed MusicXML: the container names the score inside a zip archive.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/import/ImportTestSupport.h"
#include "trainer/import/SongImport.h"

namespace {

namespace fs = std::filesystem;

// A zip archive holding the given entries, made with libzip.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The process id keeps test programs running side by side apart; calls within one process
    // reuse the name, so they must not overlap.
    const fs::path path = fs::temp_directory_path() / ("import-test-" + std::to_string(::getpid()) + ".zip");
    fs::remove(path);
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        // The final 0 leaves the buffer with the caller, and libzip reads it only when the archive
        // is closed. Hence the loop binds references into `entries`, which outlives zip_close, and
        // not copies that would be gone by then.
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
    }
    // Closing is what writes the archive to disk, so it must come before the file is read back.
    EXPECT_EQ(zip_close(z), 0);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    fs::remove(path);
    return s.str();
}

const std::string kScore = import_test::PartwiseXml(
    "<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
    import_test::Note("G4", 2) + import_test::Note("A4", 2) + "</measure>");

// The path goes into the attribute unescaped, so it must hold no quotes, ampersands or angle
// brackets.
std::string Container(const std::string& path) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><container><rootfiles><rootfile full-path=")" +
           path + R"(" media-type="application/vnd.recordare.musicxml+xml"/></rootfiles></container>)";
}

TEST(CompressedImport, TheContainerNamesTheScore) {
    // The score lies in a subfolder while an unrelated XML file sits at the top, so the import
    // succeeds only by following the container's path.
    const std::string mxl = Zip({{"mimetype", "application/vnd.recordare.musicxml"},
                                 {"META-INF/container.xml", Container("songs/score.xml")},
                                 {"other.xml", "<html/>"},
                                 {"songs/score.xml", kScore}});
    EXPECT_EQ(DetectSongFileKind(mxl), SongFileKind::CompressedMusicXml);
    const ImportResult r = ImportSongBytes(mxl, {});
    ASSERT_TRUE(r.ok) << EnglishText(r.failure);
    // G4 is key 67 and A4 key 69. With one division to the quarter, the first note's duration of 2
    // is two quarters, and at 500 ms each the second note starts at 1000 ms.
    EXPECT_EQ(import_test::Compile(r.text).notes,
              (std::vector<import_test::Played>{{0, 67}, {1000, 69}}));
}

TEST(CompressedImport, WithoutAContainerTheOneScoreAtTheTop) {
    const ImportResult r = ImportSongBytes(Zip({{"score.musicxml", kScore}}), {});
    ASSERT_TRUE(r.ok) << EnglishText(r.failure);
}

// The first three archives are well formed but yield no score: no candidate at all, a container
// naming an absent entry, and one naming an entry that is not a score. The last keeps only its
// first 60 bytes, losing the central directory that a zip file has at its end, so it counts as
// damaged instead.
TEST(CompressedImport, ArchivesWithoutAScoreAreRefused) {
    struct Case {
        std::string bytes;
        ImportProblemKind kind;
    } cases[] = {
        {Zip({{"readme.txt", "hello"}}), ImportProblemKind::ZipWithoutScore},
        {Zip({{"META-INF/container.xml", Container("missing.xml")}}),
         ImportProblemKind::ZipWithoutScore},
        {Zip({{"META-INF/container.xml", Container("a.xml")}, {"a.xml", "<html/>"}}),
         ImportProblemKind::ZipWithoutScore},
        {Zip({{"score.xml", kScore}}).substr(0, 60), ImportProblemKind::ZipDamaged},
    };
    for (const Case& c : cases) {
        const ImportResult r = ImportSongBytes(c.bytes, {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure.kind, c.kind) << EnglishText(r.failure);
    }
}

}  // namespace
