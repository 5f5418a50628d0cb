// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "trainer/import/ImportedSong.h"

// Relies on the order of the enumerators: approximations stand before NotMusic, failures from it
// onwards. A new kind must be added on the right side of it.
bool IsFailure(ImportProblemKind kind) { return kind >= ImportProblemKind::NotMusic; }

namespace {

// Turns "2" to "10" into Chinese numerals, so "5" gives "五"; "12", "1" and an empty string come
// back unchanged. A one-character string must be a digit, because std::stoi throws on anything
// else.
std::string ChineseCount(const std::string& digits) {
    // The two blanks make the index equal to the number; the range check below keeps them from
    // being returned.
    static const char* const names[] = {"", "", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
    if (digits.size() == 1 || digits == "10") {
        const int n = std::stoi(digits);
        if (n >= 2 && n <= 10) return names[n];
    }
    return digits;
}

// Gives "第12小节：" for bar "12", and nothing when the problem has no bar, so callers can put it in
// front unconditionally.
std::string InBar(const ImportProblem& p) {
    return p.bar.empty() ? std::string{} : "第" + p.bar + "小节：";
}

// The English counterpart of InBar: "bar 12: " or nothing.
std::string AtBar(const ImportProblem& p) {
    return p.bar.empty() ? std::string{} : "bar " + p.bar + ": ";
}

}  // namespace

// Which fields a message needs depends on its kind, and whoever reports the problem must fill
// them; an unset field simply leaves a gap in the sentence.
std::string ChineseText(const ImportProblem& p) {
    using K = ImportProblemKind;
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // without a text.
    switch (p.kind) {
        case K::TupletNearest:
            // With bar "12" and detail "5" this reads "第12小节：五连音按最接近的时值记入".
            return InBar(p) + ChineseCount(p.detail) + "连音按最接近的时值记入";
        case K::LengthNearest: return InBar(p) + "无法记写的时值按最接近的时值记入";
        case K::GraceDropped: return InBar(p) + "倚音略去";
        case K::PitchMoved: return InBar(p) + "超出音域的音移了八度";
        // Needs both fields: detail is the file's tempo and detail2 the one written, so "92.5" and
        // "93" give "速度92.5按93记入".
        case K::TempoRounded: return InBar(p) + "速度" + p.detail + "按" + p.detail2 + "记入";
        case K::RepeatNotExpanded: return InBar(p) + "反复记号未展开，只记一遍";
        case K::LongNoteCut: return InBar(p) + "长音的末尾记为休止";
        // Here detail is the voice that was read and detail2 the list of the others, such as "1"
        // and "2, 3".
        case K::OtherVoicesLeft:
            return "只读入第" + p.detail + "声部，其余声部（" + p.detail2 + "）未读入";
        // Unlike the voices above, detail2 is a count here, not a list of names.
        case K::OtherPartsLeft:
            return "只读入“" + p.detail + "”，其余" + p.detail2 + "个声部或乐器未读入";
        case K::LeadingRestDropped: return "开头" + p.detail + "拍的休止略去";
        case K::LyricsLeft: return InBar(p) + "落在连音线或略去的音上的歌词未记入";
        case K::NotMusic: return "不是MusicXML或MIDI乐谱文件";
        case K::ZipWithoutScore: return "压缩文件中没有MusicXML乐谱";
        // From ReadCompressedMusicXml the detail is libzip's message or a fixed English phrase, so
        // English can appear inside the brackets.
        case K::ZipDamaged: return "压缩文件已损坏（" + p.detail + "）";
        case K::NotMusicXml: return "XML文件不是MusicXML乐谱（根元素为<" + p.detail + ">）";
        // detail holds only the line number and detail2 the reason; the words around them are
        // added here.
        case K::XmlDamaged: return "XML文件有错（第" + p.detail + "行：" + p.detail2 + "）";
        case K::MidiDamaged: return "MIDI文件已损坏或不完整";
        case K::OnlyDrums: return "MIDI文件中只有打击乐（第10通道），没有可唱的旋律";
        case K::NoNotes: return "文件中没有音符";
        case K::NoSuchPart: return "没有声部或乐器“" + p.detail + "”";
        case K::NoSuchVoice: return "没有第" + p.detail + "声部";
        case K::FileTooLarge: return "文件太大（超过" + p.detail + " MB）";
        case K::Unreadable: return "无法读取（" + p.detail + "）";
        // For the three length limits the bar is part of the sentence, not a prefix, so InBar is
        // not used and bar must be set.
        case K::TooManyBytes:
            return "乐谱太长，超过教歌软件的上限（乐谱文字不到" + p.detail + "字节），须在第" +
                   p.bar + "小节截断";
        case K::TooManyPhrases:
            return "乐谱太长，超过教歌软件的上限（" + p.detail + "个乐句），须在第" + p.bar +
                   "小节截断";
        case K::TooManyEvents:
            return "乐谱太长，超过教歌软件的上限（" + p.detail + "个音符事件），须在第" + p.bar +
                   "小节截断";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

// Reads the same fields in the same roles as ChineseText, so a change in what a kind puts into
// detail or detail2 has to be made in both.
std::string EnglishText(const ImportProblem& p) {
    using K = ImportProblemKind;
    switch (p.kind) {
        case K::TupletNearest:
            // The count stays in digits here: detail "5" gives "5-tuplet".
            return AtBar(p) + p.detail + "-tuplet written with the nearest lengths the notation has";
        case K::LengthNearest:
            return AtBar(p) + "a length the notation cannot write is written as the nearest one";
        case K::GraceDropped: return AtBar(p) + "grace notes left out";
        case K::PitchMoved: return AtBar(p) + "a pitch out of range moved by octaves";
        case K::TempoRounded: return AtBar(p) + "tempo " + p.detail + " written as " + p.detail2;
        case K::RepeatNotExpanded: return AtBar(p) + "repeat sign not expanded (written once)";
        case K::LongNoteCut: return AtBar(p) + "the end of a long note written as a rest";
        case K::OtherVoicesLeft:
            return "only voice " + p.detail + " read; other voices left out: " + p.detail2;
        case K::OtherPartsLeft:
            return "only \"" + p.detail + "\" read; " + p.detail2 + " other parts left out";
        case K::LeadingRestDropped: return "the rest of " + p.detail + " beats at the start left out";
        case K::LyricsLeft: return AtBar(p) + "syllables on tied or dropped notes left out";
        case K::NotMusic: return "not a MusicXML or MIDI file";
        case K::ZipWithoutScore: return "the zip archive holds no MusicXML score";
        case K::ZipDamaged: return "the zip archive is damaged (" + p.detail + ")";
        case K::NotMusicXml: return "the XML is not MusicXML (root element <" + p.detail + ">)";
        case K::XmlDamaged: return "the XML is damaged (line " + p.detail + ": " + p.detail2 + ")";
        case K::MidiDamaged: return "the MIDI file is damaged or cut short";
        case K::OnlyDrums: return "the MIDI file holds only drums (channel 10), no melody";
        case K::NoNotes: return "the file holds no notes";
        // Points the user to the command-line option that shows the parts, which the Chinese text
        // leaves out.
        case K::NoSuchPart: return "no part \"" + p.detail + "\" (see --list-parts)";
        case K::NoSuchVoice: return "the part has no voice " + p.detail;
        case K::FileTooLarge: return "the file is too large (more than " + p.detail + " MB)";
        case K::Unreadable: return "cannot read the file (" + p.detail + ")";
        case K::TooManyBytes:
            // The byte limit is exclusive, "shorter than", while the phrase and event limits below
            // are inclusive, "at most"; detail must carry the number that fits each wording.
            return "the score is too long for the trainer (its text must be shorter than " +
                   p.detail + " bytes): cut before bar " + p.bar;
        case K::TooManyPhrases:
            return "the score is too long for the trainer (at most " + p.detail +
                   " phrases): cut before bar " + p.bar;
        case K::TooManyEvents:
            return "the score is too long for the trainer (at most " + p.detail +
                   " note events): cut before bar " + p.bar;
    }
    return {};
}
