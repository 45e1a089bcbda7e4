// Encoding a 3840x2160 screen picture for a vision model (scaled to 1024 pixels, JPEG at quality 70, base64).
// Goal: under 60 ms. Beside it, QImage's own smooth scaling and JPEG encoding of the same picture, the parts it is
// made of.

#include "CommandVision/VisionImage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {
/// A picture with gradients and text, so that JPEG has detail to encode.
QImage screenPicture()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::lightGray);
    painter.fillRect(image.rect(), gradient);
    for (int y = 40; y < 2160; y += 40)
        painter.drawText(20, y, QStringLiteral("A line of text on the screen, repeated down the page: %1").arg(y));
    return image;
}

const QImage &picture()
{
    static const QImage image = screenPicture();
    return image;
}

void BM_EncodeForVision(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VisionImage::encodeForVision(picture()));
}
BENCHMARK(BM_EncodeForVision)->Unit(benchmark::kMillisecond);

void BM_QImageSmoothScale(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(picture().scaled(1024, 576, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
BENCHMARK(BM_QImageSmoothScale)->Unit(benchmark::kMillisecond);

void BM_QImageJpegOfScaled(benchmark::State &state)
{
    const QImage scaled = picture().scaled(1024, 576, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "JPEG", 70);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_QImageJpegOfScaled)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
