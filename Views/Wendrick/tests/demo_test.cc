// The waveform frame as the view plug-in gets it: the library loaded by name from the installed
// tree, a frame of synthetic rows with marks and a shown find result, zoomed and scrolled, and
// its picture saved to build/tests/artifacts/wendrick_demo.png.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "Views/Wendrick/IWendrick.h"
#include "Views/Wendrick/tests/FakeOwner.h"
#include "Views/Wendrick/tests/SyntheticRow.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;

namespace {

// The box around the pixels where two pictures of one size differ within the area; empty when
// they do not.
QRect Changed(const QImage& a, const QImage& b, const QRect& area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(WendrickDemo, FrameOfSyntheticRows) {
    App();
    platform::Library library =
        platform::LoadLibrary(platform::Utf8ToWide(ORVANE_BIN_DIR "/Views/Wendrick.so"));
    ASSERT_TRUE(library.IsLoaded());
    auto create = library.GetExportAs<CreateWendrickFn>(kCreateWendrickExport);
    ASSERT_NE(create, nullptr);

    auto parent = std::make_unique<QWidget>();
    parent->resize(1400, 640);
    IWendrick* frame = create(parent.get());
    ASSERT_NE(frame, nullptr);
    frame->GetHwnd()->resize(1400, 640);
    parent->show();

    test::FakeOwner owner;
    owner.marks = {{0x10001, L"M1", 2.10e-3, 4, 0x0000FF, 0xFFFFFF},
                   {0x10002, L"Start", 2.34e-3, 6, 0x00A000, 0xFFFFFF},
                   {0x10003, L"T", 2.71e-3, 4, 0xFF6000, 0xFFFFFF}};
    owner.finds = {{0x30001, 102, 2.45e-3, 2.52e-3, 0x00FFFF}};
    frame->SetCallBack(&owner);
    frame->ShowToolBar(1);
    frame->ShowNavigator(1);
    frame->SetGridLines(1, 0);
    frame->SetFrequency(1e8);

    const Argb colours[] = {MakeArgb(255, 0, 255, 0), MakeArgb(255, 255, 255, 0),
                            MakeArgb(255, 0, 200, 255), MakeArgb(255, 255, 128, 255)};
    std::vector<std::unique_ptr<test::SyntheticPainter>> painters;
    IRowItem* bus = nullptr;
    for (int i = 0; i < 10; ++i) {
        test::SyntheticChannel channel{1000000, int64_t(700) << (i % 6), uint32_t(i & 1)};
        painters.push_back(
            std::make_unique<test::SyntheticPainter>(channel, 100 + i, colours[i % 4]));
        IRowItem* row = frame->AddRow(i >= 7 ? bus : nullptr);
        if (i == 6) bus = row;
        row->SetCaption(i == 6 ? L"总线 MyBus0" : L"CH" + std::to_wstring(i));
        row->AddImp(painters.back().get());
    }
    frame->SetDataLength(1000000);
    int lo = 0, hi = 0;
    frame->GetZoomRange(&lo, &hi);
    EXPECT_LT(lo, hi);
    frame->SetZoom(lo + 3);
    frame->ScrollTo(250000);
    frame->Invoke(183, MessageArg::UInt32(1), MessageArg::Void());
    frame->UpdateView();
    frame->Invalidate();
    QApplication::processEvents();

    const QImage shot = parent->grab().toImage();
    QDir().mkpath(QStringLiteral(ORVANE_TEST_ARTIFACTS));
    ASSERT_TRUE(shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/wendrick_demo.png")));
    EXPECT_EQ(shot.width(), 1400);

    // The magnifier over the busy rows, and a range being selected.
    auto* area = frame->GetHwnd()->findChild<QAbstractScrollArea*>();
    ASSERT_NE(area, nullptr);
    QWidget* port = area->viewport();
    frame->SetMode(2);
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), QPointF(port->mapToGlobal(p)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(port, &e);
    };
    send(QEvent::MouseMove, QPoint(600, 60), Qt::NoButton, Qt::NoButton);
    for (int i = 0; i < 2; ++i) {
        QWheelEvent wheel(QPointF(600, 60), QPointF(port->mapToGlobal(QPoint(600, 60))), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &wheel);
    }
    const QImage lens = parent->grab().toImage();
    ASSERT_TRUE(lens.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/wendrick_lens.png")));
    // The waveform as the picture shows it, and the column of row names beside it.
    const QRect waves(port->mapTo(parent.get(), QPoint(0, 0)), port->size());
    const QRect names(0, waves.top(), waves.left() - 4, waves.height());
    ASSERT_EQ(lens.size(), shot.size());
    // The magnifier is a box around the pointer; the rest of the waveform is as it was.
    const QPoint pointer = port->mapTo(parent.get(), QPoint(600, 60));
    const QRect magnified = Changed(shot, lens, waves);
    EXPECT_TRUE(magnified.contains(pointer)) << magnified.x() << "," << magnified.y() << " "
                                             << magnified.width() << "x" << magnified.height();
    EXPECT_LT(std::abs(magnified.center().x() - pointer.x()), 40) << "centred on the pointer";
    EXPECT_LT(magnified.width(), waves.width() / 2);
    EXPECT_LT(magnified.height(), waves.height() / 2);
    EXPECT_TRUE(Changed(shot, lens, names).isEmpty()) << "the row names stay";

    frame->SetMode(0);
    send(QEvent::MouseButtonPress, QPoint(300, 20), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(520, 200), Qt::NoButton, Qt::LeftButton);
    const QImage selection = parent->grab().toImage();
    ASSERT_TRUE(selection.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/wendrick_selection.png")));
    // The dragged range is shown where it was dragged, with nothing else of the waveform
    // changed, and the names of the rows it covers (the first six, 35 pixels each) are marked.
    const QRect selected = Changed(shot, selection, waves);
    const QRect dragged(port->mapTo(parent.get(), QPoint(300, 20)),
                        port->mapTo(parent.get(), QPoint(520, 200)));
    EXPECT_LE(std::abs(selected.left() - dragged.left()), 2) << selected.left();
    EXPECT_LE(std::abs(selected.right() - dragged.right()), 2) << selected.right();
    EXPECT_LE(std::abs(selected.top() - dragged.top()), 2) << selected.top();
    EXPECT_LE(std::abs(selected.bottom() - dragged.bottom()), 2) << selected.bottom();
    const QRect marked = Changed(shot, selection, names);
    EXPECT_LE(marked.top(), waves.top() + 1) << "from the first row";
    EXPECT_GE(marked.bottom(), waves.top() + 6 * 35 - 3) << "to the sixth";
    EXPECT_LE(marked.bottom(), waves.top() + 6 * 35 + 1) << "and not the bus below";

    // Every strip shows: something was drawn in the rows, the marks were asked for.
    int drawn = 0;
    for (const auto& p : painters) drawn += p->draws;
    EXPECT_GE(drawn, 7);
    EXPECT_GT(owner.Count(150), 0);
    frame->Destroy();
}

}  // namespace
