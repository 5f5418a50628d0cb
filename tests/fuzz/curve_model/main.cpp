// SPDX-License-Identifier: GPL-3.0-or-later
// The curve view's arithmetic driven by random messages: layout, data, both
// scroll bars and mouse panning in random order with random positions. The
// visible window must stay inside the data and every vertex inside the plot.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tonelab/CurveModel.h"

namespace {

// Reads the fuzzer's bytes as a script for one CurveModel: a byte modulo 7 picks the call, the
// bytes after it are the arguments. Check runs after each call, so a broken invariant traps at the
// step that caused it. The model lives for the whole input, which lets later calls meet whatever
// state earlier ones left.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return pos_ < size_; }
    // Yields 0 past the end, so a call cut short by the end of the input still gets all its
    // arguments.
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int Int16() { return static_cast<int16_t>(Byte() | (Byte() << 8)); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void Check(const tonelab::CurveModel& m) {
    if (m.Count() > 0) {
        if (!(0 <= m.First() && m.First() <= m.Cursor() && m.Cursor() <= m.Last() &&
              m.Last() <= m.Count() - 1))
            __builtin_trap();
        // Negated rather than written as >=, so that a NaN bound would trap as well.
        if (!(m.YMin() < m.YMax())) __builtin_trap();
    }
    if (m.HorizontalPosition() < 0 || m.HorizontalPosition() > 100) __builtin_trap();
    const tonelab::CurveRect plot = m.PlotRect();
    int n = m.VertexCount();
    // A plot without area has no inside to test against.
    if (n > 0 && n <= 4096 && plot.Width() > 0 && plot.Height() > 0) {
        for (const auto& p : m.Vertices())
            if (p.x < plot.left || p.x > plot.right || p.y < plot.top || p.y > plot.bottom)
                __builtin_trap();
    }
    // The result is dropped; the call is made so that its own code runs in this state too.
    m.Readout();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    tonelab::CurveModel model;
    model.Layout({0, 0, 400, 200});
    while (in.More()) {
        switch (in.Byte() % 7) {
            case 0: {
                int w = in.Int16(), h = in.Int16();
                model.Layout({0, 0, w, h});
                break;
            }
            case 1: {
                // Between 1 and 1 + 255 * 8 + 7 = 2048 samples, so the data is never empty.
                int count = 1 + in.Byte() * 8 + in.Byte() % 8;
                std::vector<int16_t> samples(count);
                for (auto& s : samples) s = static_cast<int16_t>(in.Int16());
                model.SetData(samples.data(), count, 1.0, 0.0);
                break;
            }
            case 2: {
                auto code = static_cast<tonelab::ScrollCode>(in.Byte() % 9);
                model.HScroll(code, in.Byte() % 101);
                break;
            }
            case 3: {
                auto code = static_cast<tonelab::ScrollCode>(in.Byte() % 9);
                model.VScroll(code, in.Byte() % 101);
                break;
            }
            case 4: model.MouseDown(in.Int16()); break;
            case 5: model.MouseMove(in.Int16()); break;
            case 6: model.MouseUp(); break;
        }
        Check(model);
    }
    return 0;
}
