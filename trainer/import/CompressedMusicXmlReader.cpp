// SPDX-License-Identifier: GPL-3.0-or-later
// Compressed MusicXML (.mxl): a zip archive whose META-INF/container.xml names the score.
// Read with libzip from memory; an entry is read in pieces and refused beyond the file limit,
// whatever size the archive claims for it. libzip is loaded when the first such file is read.
#include <dlfcn.h>
#include <zip.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "trainer/import/SongImport.h"

namespace {

// Turns the bytes of an archive into a SongReadResult. ReadCompressedMusicXml opens them in
// memory, gets the score's name from the container or from a scan of the entry names, unpacks that
// entry and hands its text to ReadMusicXml. Library calls go through the pointer table that Zip()
// returns, so `loaded` has to be checked before any other use of it. ReadEntry reports failure
// through two flags that the caller turns into a problem kind at the end.
constexpr zip_uint64_t kEntryLimit = ImportFileLimitMegabytes * 1024 * 1024;

// clang-format off
#define KIT_ZIP_FUNCTIONS(X) \
    X(zip_discard) \
    X(zip_error_fini) \
    X(zip_error_init) \
    X(zip_error_strerror) \
    X(zip_fclose) \
    X(zip_fopen_index) \
    X(zip_fread) \
    X(zip_get_name) \
    X(zip_get_num_entries) \
    X(zip_name_locate) \
    X(zip_open_from_source) \
    X(zip_source_buffer_create) \
    X(zip_source_free)
// clang-format on

// libzip's functions, under their own names; `error` says why they are missing.
struct ZipLibrary {
// decltype takes the pointer's type from zip.h without calling or linking the function; the `::`
// is needed because the member has the same name.
#define KIT_ZIP_POINTER(name) decltype(&::name) name = nullptr;
    KIT_ZIP_FUNCTIONS(KIT_ZIP_POINTER)
#undef KIT_ZIP_POINTER
    bool loaded = false;
    std::string error;
};

// The first call does the loading and later calls return the same table, so a failed load is kept
// and not tried again.
const ZipLibrary& Zip() {
    static ZipLibrary library;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen(KIT_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            library.error = why ? why : KIT_LIBZIP_SONAME " could not be loaded";
            return;
        }
        bool all = true;
#define KIT_ZIP_RESOLVE(name)                                                  \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    if (!library.name) all = false;
        KIT_ZIP_FUNCTIONS(KIT_ZIP_RESOLVE)
#undef KIT_ZIP_RESOLVE
        if (!all) {
            // Drops the pointers already found, so the table is either complete or entirely null.
            library = ZipLibrary{};
            library.error = KIT_LIBZIP_SONAME " lacks a function the import uses";
            return;
        }
        library.loaded = true;  // the handle stays open for the process's lifetime
    });
    return library;
}

// Discarding closes the archive without writing anything back.
struct ArchiveCloser {
    void operator()(zip_t* z) const { Zip().zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { Zip().zip_fclose(f); }
};

// The entry's bytes; nullopt when it is missing; `tooLarge` or `damaged` say why it failed.
std::optional<std::string> ReadEntry(zip_t* archive, const char* name, bool& tooLarge,
                                     bool& damaged) {
    // A negative index means no such entry; both flags stay as they were, which lets the caller
    // tell a missing entry from a broken one.
    const zip_int64_t index = Zip().zip_name_locate(archive, name, 0);
    if (index < 0) return std::nullopt;
    std::unique_ptr<zip_file_t, EntryCloser> file{
        Zip().zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)};
    if (!file) {
        damaged = true;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = Zip().zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            damaged = true;
            return std::nullopt;
        }
        if (n == 0) break;
        // Tested before the append, so `bytes` never grows past the limit: with 10 bytes of room
        // left, a piece of 10 is taken and one of 11 is refused.
        if (bytes.size() + static_cast<size_t>(n) > kEntryLimit) {
            tooLarge = true;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// The first root file that the container names as MusicXML (or without a media type).
std::string RootFileName(const std::string& container) {
    // fromRawData does not copy, so `container` must outlive the reader.
    QXmlStreamReader xml(QByteArray::fromRawData(container.data(),
                                                 static_cast<qsizetype>(container.size())));
    // atEnd() also turns true after a parse error, so a malformed container ends the loop instead
    // of hanging it.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("rootfile")) {
            const auto type = xml.attributes().value(QLatin1String("media-type"));
            if (type.isEmpty() ||
                type == QLatin1String("application/vnd.recordare.musicxml+xml") ||
                type == QLatin1String("application/vnd.recordare.musicxml"))
                return xml.attributes().value(QLatin1String("full-path")).toString().toStdString();
        }
    }
    return {};
}

SongReadResult Failure(ImportProblemKind kind, std::string detail = {}) {
    SongReadResult result;
    result.failure = {kind, {}, std::move(detail), {}};
    return result;
}

}  // namespace

SongReadResult ReadCompressedMusicXml(std::string_view bytes) {
    if (!Zip().loaded) return Failure(ImportProblemKind::ZipDamaged, Zip().error);
    zip_error_t error;
    Zip().zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads straight from `bytes`, which must stay
    // valid until the archive is closed.
    zip_source_t* source = Zip().zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        // The message belongs to `error`, so it is copied before zip_error_fini releases it.
        const std::string why = Zip().zip_error_strerror(&error);
        Zip().zip_error_fini(&error);
        return Failure(ImportProblemKind::ZipDamaged, why);
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive{
        Zip().zip_open_from_source(source, ZIP_RDONLY, &error)};
    if (!archive) {
        const std::string why = Zip().zip_error_strerror(&error);
        Zip().zip_error_fini(&error);
        // An opened archive owns its source; after a failed open it is still ours to free.
        Zip().zip_source_free(source);
        return Failure(ImportProblemKind::ZipDamaged, why);
    }
    Zip().zip_error_fini(&error);

    bool tooLarge = false, damaged = false;
    std::string rootName;
    if (auto container = ReadEntry(archive.get(), "META-INF/container.xml", tooLarge, damaged))
        rootName = RootFileName(*container);
    // Without a usable container, the one MusicXML file at the archive's top level.
    if (rootName.empty() && !tooLarge) {
        const zip_int64_t count = Zip().zip_get_num_entries(archive.get(), 0);
        for (zip_int64_t i = 0; i < count && rootName.empty(); ++i) {
            const char* name = Zip().zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
            if (!name) continue;
            const std::string n = name;
            // "song.xml" qualifies, while "META-INF/container.xml" is ruled out by its slash. The
            // first match ends the loop.
            if (n.find('/') == std::string::npos &&
                (n.ends_with(".xml") || n.ends_with(".musicxml")))
                rootName = n;
        }
    }
    std::optional<std::string> score;
    if (!rootName.empty() && !tooLarge)
        score = ReadEntry(archive.get(), rootName.c_str(), tooLarge, damaged);
    // Comes before the test of `score`, which is also empty after a refusal and would be reported
    // as a missing score.
    if (tooLarge)
        return Failure(ImportProblemKind::FileTooLarge, std::to_string(ImportFileLimitMegabytes));
    if (damaged) return Failure(ImportProblemKind::ZipDamaged, "an entry cannot be unpacked");
    if (!score) return Failure(ImportProblemKind::ZipWithoutScore);
    SongReadResult result = ReadMusicXml(*score);
    // XML that is not MusicXML means the archive holds no score; other failures of ReadMusicXml
    // pass through unchanged.
    if (!result.ok && result.failure.kind == ImportProblemKind::NotMusicXml)
        result.failure = {ImportProblemKind::ZipWithoutScore, {}, {}, {}};
    return result;
}
