// SPDX-License-Identifier: GPL-3.0-or-later
// Tone lab figures, each next to its floor:
//  - building the eight-tone buffer (176400 samples) vs a plain loop of sin over as many samples;
//  - painting the curve view with the whole eight-tone buffer visible (176400 vertices) into an
//    offscreen image vs a bare QPainter::drawPolyline of the same points.
// Compare CPU times: the machines are shared, and wall times swing with the load.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tonelab/Curve.h"
#include "tonelab/Synthesis.h"

namespace {

tonelab::WaveTable Triangle() {
    tonelab::WaveTable table;
    tonelab::ParseWaveTable(L"0 1", table);
    return table;
}

void BM_MakeEightTones(benchmark::State& state) {
    const tonelab::WaveTable table = Triangle();
    for (auto _ : state) {
        std::vector<int16_t> samples = tonelab::MakeEightTones(table);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * tonelab::kEightToneLength);
}
BENCHMARK(BM_MakeEightTones)->Unit(benchmark::kMillisecond);

void BM_PlainSinLoop(benchmark::State& state) {
    const double step = 2 * M_PI * 261.6 / 44100;
    for (auto _ : state) {
        std::vector<int16_t> samples(tonelab::kEightToneLength);
        for (int i = 0; i < tonelab::kEightToneLength; ++i) {
            samples[i] = static_cast<int16_t>(30000 * std::sin(i * step));
        }
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * tonelab::kEightToneLength);
}
BENCHMARK(BM_PlainSinLoop)->Unit(benchmark::kMillisecond);

// The view as it stands in a maximised window on a 1920 × 1080 screen.
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 780;

void BM_CurvePaintEightTones(benchmark::State& state) {
    CCurve curve;
    curve.resize(kViewWidth, kViewHeight);
    const std::vector<int16_t> samples = tonelab::MakeEightTones(Triangle());
    curve.SetData(samples.data(), static_cast<int>(samples.size()), 1.0, 0.0);
    QImage image(kViewWidth, kViewHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        curve.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["vertices"] = curve.Model().VertexCount();
}
BENCHMARK(BM_CurvePaintEightTones)->Unit(benchmark::kMillisecond);

// The arithmetic part of a paint: the vertices of the whole eight-tone buffer.
void BM_CurveVerticesEightTones(benchmark::State& state) {
    tonelab::CurveModel model;
    model.Layout({0, 0, kViewWidth - 2, kViewHeight - 2});
    const std::vector<int16_t> samples = tonelab::MakeEightTones(Triangle());
    model.SetData(samples.data(), static_cast<int>(samples.size()), 1.0, 0.0);
    for (auto _ : state) {
        std::vector<tonelab::CurvePoint> points = model.Vertices();
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_CurveVerticesEightTones)->Unit(benchmark::kMillisecond);

void BM_BareDrawPolyline(benchmark::State& state) {
    tonelab::CurveModel model;
    model.Layout({0, 0, kViewWidth - 2, kViewHeight - 2});  // the client area inside the border
    const std::vector<int16_t> samples = tonelab::MakeEightTones(Triangle());
    model.SetData(samples.data(), static_cast<int>(samples.size()), 1.0, 0.0);
    std::vector<QPoint> points;
    for (const tonelab::CurvePoint& p : model.Vertices()) points.emplace_back(p.x + 1, p.y + 1);
    QImage image(kViewWidth, kViewHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        // Qt's raster engine takes a different line path under a clip rectangle, as the
        // view's paint has one (its client area): both are shown.
        if (state.range(0) == 1) painter.setClipRect(QRect(1, 1, kViewWidth - 2, kViewHeight - 2));
        painter.setPen(QPen(QColor(0, 255, 0), 1));
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["vertices"] = static_cast<double>(points.size());
    state.SetLabel(state.range(0) == 1 ? "clipped to the client area" : "no clip");
}
BENCHMARK(BM_BareDrawPolyline)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
