// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer/practice/EditTextLineEnds.h"

#include <algorithm>
#include <vector>

namespace {

// One line: its characters and the line end that closes it ("" for the last, open line).
struct Line {
    // Both views point into the text given to SplitLines, so that text must outlive the lines.
    std::string_view body;
    std::string_view end;
};

// Gives at least one line, even for empty text. "a\r\r\nb" gives "a" closed by CR, an empty line
// closed by CR LF, and the open line "b".
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        size_t endLength = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        lines.push_back({text.substr(start, i - start), text.substr(i, endLength)});
        i += endLength - 1;
        start = i + 1;
    }
    // A text that ends with a line end gets an empty open line here.
    lines.push_back({text.substr(start), {}});
    return lines;
}

// Same characters, and both closed by a line end or both open.
bool SameLine(const Line& a, const Line& b) {
    // The kind of line end is left out of the comparison, since the box turns each into LF.
    return a.body == b.body && a.end.empty() == b.end.empty();
}

}  // namespace

std::string EditBoxForm(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.push_back('\n');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string RestoreLineEnds(std::string_view fromBox, std::string_view shown) {
    const std::vector<Line> box = SplitLines(fromBox);
    const std::vector<Line> old = SplitLines(shown);
    const size_t limit = std::min(box.size(), old.size());
    size_t head = 0;
    while (head < limit && SameLine(box[head], old[head])) ++head;
    size_t tail = 0;
    // Stopping at limit - head keeps a line from being counted in both head and tail when lines
    // repeat.
    while (tail < limit - head &&
           SameLine(box[box.size() - 1 - tail], old[old.size() - 1 - tail])) {
        ++tail;
    }

    std::string out;
    out.reserve(fromBox.size() + 16);
    for (size_t i = 0; i < box.size(); ++i) {
        const bool unchanged = i < head || i >= box.size() - tail;
        const Line& line = box[i];
        out.append(line.body);
        if (unchanged && i >= head) {
            out.append(old[old.size() - (box.size() - i)].end);
        } else if (unchanged) {
            out.append(old[i].end);
        } else {
            out.append(line.end);
        }
    }
    return out;
}
