// One piece of painting code drawn on both canvases: the recording keeps what was asked, the
// canvas over QPainter puts the same pixels where the recording says.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "common/canvas/QtCanvas.h"
#include "common/canvas/RecordingCanvas.h"

using namespace Orvane3;

namespace {

QGuiApplication& App() {
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "canvas_tests";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

constexpr Argb kRed = MakeArgb(255, 255, 0, 0);
constexpr Argb kBlue = MakeArgb(255, 0, 0, 255);

void Scene(ICanvas& c) {
    c.FillRect({0, 0, 60, 20}, MakeArgb(255, 255, 255, 255));
    c.FillRect({2, 3, 6, 5}, kRed);  // x 2..5, y 3..4
    {
        CanvasStateSaver keep(c);
        c.Translate(20, 0);
        c.ClipRect({0, 0, 5, 20});
        c.FillRect({0, 10, 10, 12}, kBlue);  // clipped to x 20..24
    }
    c.SetPen(kBlue, 1, PenStyle::Solid);
    c.DrawLine(0, 15, 10, 15);
    c.SetFont({L"Arial", 10, 700});
    c.SetTextColor(kRed);
    c.DrawText({40, 0, 60, 20}, L"Ab", TEXT_CENTER);
}

TEST(Canvas, RecordingKeepsCallsWithTranslationClipAndState) {
    RecordingCanvas rec;
    Scene(rec);
    const auto fills = rec.OfKind(CanvasOpKind::FillRect);
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[1]->rect, (CanvasRect{2, 3, 6, 5}));
    EXPECT_EQ(fills[2]->rect, (CanvasRect{20, 10, 30, 12}));
    EXPECT_TRUE(fills[2]->clipped);
    EXPECT_EQ(fills[2]->clip, (CanvasRect{20, 0, 25, 20}));
    const auto lines = rec.OfKind(CanvasOpKind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0]->clipped);  // the clip ended with the saved state
    EXPECT_EQ(lines[0]->color, kBlue);
    ASSERT_EQ(rec.Texts(), std::vector<std::wstring>{L"Ab"});
    const auto* text = rec.OfKind(CanvasOpKind::Text)[0];
    EXPECT_EQ(text->font.weight, 700);
    EXPECT_EQ(text->textColor, kRed);
    // The fixed measuring rule: half the pixel height per character, lines of the height.
    EXPECT_EQ(rec.MeasureText(L"Abcd"), (CanvasSize{20, 10}));
    EXPECT_EQ(rec.MeasureText(L"ab\r\nabc"), (CanvasSize{15, 20}));
}

TEST(Canvas, QtCanvasPaintsWhereTheRecordingSays) {
    App();
    QImage image(60, 20, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        QtCanvas canvas(painter);
        Scene(canvas);
    }
    EXPECT_EQ(image.pixel(2, 3), QColor(255, 0, 0).rgba());
    EXPECT_EQ(image.pixel(5, 4), QColor(255, 0, 0).rgba());
    EXPECT_EQ(image.pixel(6, 4), QColor(255, 255, 255).rgba());  // right edge excluded
    EXPECT_EQ(image.pixel(2, 5), QColor(255, 255, 255).rgba());  // bottom edge excluded
    EXPECT_EQ(image.pixel(24, 11), QColor(0, 0, 255).rgba());
    EXPECT_EQ(image.pixel(25, 11), QColor(255, 255, 255).rgba());  // clipped away
    EXPECT_EQ(image.pixel(5, 15), QColor(0, 0, 255).rgba());
    int red = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 40; x < 60; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ++red;
        }
    }
    EXPECT_GT(red, 3) << "the text was drawn in its colour";
}

}  // namespace
