// The waveform view in the main program, headless: the real main frame and project over the
// installed tree, a logic analyzer node on a simulated analyzer (a clock, a counter bus and a
// UART line, through the real device server on a port of the test's own) linked to a waveform
// view node opened from its catalogue item.  A capture runs; after the periodic refresh the
// rows exist, the frame's data length is the capture's end, and the picture of the view is
// saved to build/tests/artifacts/lessivo_capture.png.
#include "Views/Lessivo/tests/CaptureFixture.h"

using namespace lessivo_test;

namespace {

TEST_F(WaveformInProgram, ShowsACaptureOfTheSimulatedAnalyzer) {
    // The catalogue as the program shows it, with the view's item.
    void* shared = nullptr;
    ASSERT_TRUE(project->GetSharedObject(L"DEVICE_MANAGER", &shared));
    std::wstring catalogue;
    ASSERT_TRUE(static_cast<IOVDeviceManager*>(shared)->GetDeviceList(catalogue));
    EXPECT_NE(catalogue.find(L"波形视图"), std::wstring::npos);
    const uint32_t logicNode = project->AddUserDevice(kLogicItem);
    ASSERT_NE(logicNode, 0u);
    const uint32_t viewNode = project->AddUserDevice(kWaveformItem);
    ASSERT_NE(viewNode, 0u) << "the waveform view opens from its catalogue item";
    ASSERT_NE(project->CreateLink(logicNode, viewNode), 0u);
    logic = project->FindDevice(logicNode)->GetModule();
    ASSERT_TRUE(SpinUntil([&] { return LogicStatus() == L"ONLINE"; }))
        << "the device scan binds the simulated analyzer";

    IView* view = project->FindDevice(viewNode)->GetView();
    ASSERT_NE(view, nullptr);
    auto* waveform = static_cast<lessivo::CMainView*>(view);
    IWendrick* wendrick = waveform->Frame();
    ASSERT_NE(wendrick, nullptr) << "the view loads the frame beside it";
    // The analyzer's two default buses: MyBus0 (16 channels, with a row per channel) and
    // MyBus1 (channel 0).
    ASSERT_EQ(waveform->Tree().Root().children.size(), 2u);
    EXPECT_EQ(waveform->Tree().Root().children[0]->children.size(), 16u);

    ASSERT_TRUE(project->Run());
    // (A capture of the analyzer's default memory takes a while under the sanitizers.)
    ASSERT_TRUE(
        SpinUntil([&] { return rig->Truth().end > 0 && wendrick->GetDataLength() > 0; }, 180s))
        << "the periodic refresh gives the frame the captured length; capture end "
        << rig->Truth().end << ", frame " << wendrick->GetDataLength();
    ASSERT_TRUE(SpinUntil(
        [&] { return wendrick->GetDataLength() == static_cast<uint64_t>(rig->Truth().end); }));
    std::printf("capture of %lld samples\n", static_cast<long long>(rig->Truth().end));
    EXPECT_EQ(waveform->Tree().Root().children.size(), 2u);

    // The view on screen: its child frame maximised, the whole capture in view.
    QWidget* window = view->GetHwnd();
    ASSERT_NE(window, nullptr);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()->parentWidget()))
        sub->showMaximized();
    else if (auto* sub2 = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        sub2->showMaximized();
    window->resize(1300, 700);
    QApplication::processEvents();
    // From the whole capture, in towards about two hundred samples across the view.
    // (The zooms are queued commands of the frame: served before the scroll.)
    wendrick->ZoomFull();
    const double steps = std::log(double(rig->Truth().end) / 200.0) / std::log(2.2);
    for (int i = 0; i < int(steps); ++i) wendrick->ZoomIn();
    ASSERT_TRUE(SpinUntilServed());
    wendrick->ScrollTo(0);
    wendrick->UpdateView();
    // Something green (the wave colour is white, the bus text yellow) is drawn: bright pixels
    // in the band of the rows.
    QImage shot;
    int bright = 0;
    SpinUntil([&] {
        shot = window->grab().toImage();
        bright = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = shot.width() / 3; x < shot.width(); x += 2)
                if (qGray(shot.pixel(x, y)) > 200) ++bright;
        return bright > 200;
    });
    QDir().mkpath(QStringLiteral(ORVANE_TEST_ARTIFACTS));
    ASSERT_TRUE(shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_capture.png")));
    frame->grab().save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_capture_frame.png"));
    EXPECT_GT(bright, 200) << "the traces are drawn";
}

// A search through the user interface after a capture: the find pane's "增加" opens the
// initialisation form (its first bus, from the start to the end), then the setup view, where
// the condition "011011b" (UART line low, counter 13, clock high) is typed; "查找" searches; the results are listed, and
// they are exactly the runs of the captured bus with that value, the last run included; a
// double click on a result scrolls the waveform view to it.
TEST_F(WaveformInProgram, SearchesACaptureForABusValueAndShowsAMatch) {
    const uint32_t logicNode = project->AddUserDevice(kLogicItem);
    const uint32_t viewNode = project->AddUserDevice(kWaveformItem);
    ASSERT_TRUE(logicNode && viewNode);
    ASSERT_NE(project->CreateLink(logicNode, viewNode), 0u);
    // Every node is linked to the built-in nodes of its own: the logic node's buses go into
    // the find node, and the view asks it.
    logic = project->FindDevice(logicNode)->GetModule();
    ASSERT_TRUE(SpinUntil([&] { return LogicStatus() == L"ONLINE"; }));
    auto* waveform = static_cast<lessivo::CMainView*>(project->FindDevice(viewNode)->GetView());
    IWendrick* wendrick = waveform->Frame();
    ASSERT_NE(wendrick, nullptr);
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(SpinUntil(
        [&] {
            return rig->Truth().end > 0 &&
                   wendrick->GetDataLength() == static_cast<uint64_t>(rig->Truth().end);
        },
        120s));
    ASSERT_TRUE(SpinUntil([&] { return AllRowsEndAt(waveform, rig->Truth().end); }))
        << "the data ends announced to every row";

    // The find pane, shown by its command.
    IView* pane = frame->project()->GetBuiltinView(4);
    ASSERT_NE(pane, nullptr);
    if (!frame->IsViewVisible(pane)) frame->ExecuteCommand(ID_BUILTIN_VIEW_FIRST + 4);
    ASSERT_TRUE(frame->IsViewVisible(pane));
    QWidget* paneWindow = pane->GetHwnd();
    auto* add = paneWindow->findChild<QAbstractButton*>(QStringLiteral("tbBtAddFind"));
    auto* find = paneWindow->findChild<QAbstractButton*>(QStringLiteral("tbBtFind"));
    ASSERT_TRUE(add && find);
    ASSERT_TRUE(SpinUntil([&] { return add->isEnabled(); })) << "a bus is linked to search";

    // The two dialogs, answered as the user would while each runs.
    int formSeen = 0, setupSeen = 0;
    QString buses;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        if (auto* form = dialog->findChild<QWidget*>(QStringLiteral("GorlanView"));
            form && formSeen == 0) {
            ++formSeen;
            auto* bus = form->findChild<QComboBox*>(QStringLiteral("tbCoInBus_wnd"));
            if (bus) buses = bus->currentText();
            form->findChild<QAbstractButton*>(QStringLiteral("tbBtReStart"))->click();
        } else if (auto* setup = dialog->findChild<QWidget*>(QStringLiteral("KerrinView"));
                   setup && setupSeen == 0) {
            ++setupSeen;
            auto* grid = setup->findChild<QTreeView*>(QStringLiteral("PropertyGridView"));
            QAbstractItemModel* m = grid->model();
            const QModelIndex category = m->index(0, 0);
            for (int r = 0; r < m->rowCount(category); ++r)
                if (m->index(r, 0, category).data().toString() == QStringLiteral("比较数据"))
                    m->setData(m->index(r, 1, category), QStringLiteral("011011b"), Qt::EditRole);
            setup->findChild<QAbstractButton*>(QStringLiteral("tbBtOK"))->click();
        }
    });
    user.start(50);
    add->click();  // returns when both dialogs are done
    user.stop();
    EXPECT_EQ(formSeen, 1);
    EXPECT_EQ(setupSeen, 1);
    EXPECT_TRUE(buses.endsWith(QStringLiteral(".MyBus0"))) << buses.toStdString();
    COVFindDevice* node = project->FindNode();
    ASSERT_EQ(node->GroupIds(), std::vector<uint32_t>{0});

    find->click();
    ASSERT_TRUE(SpinUntil([&] {
        return node->WithGroup(0, [](FindGroup* g) { return g->GetState() == FindGroup::kIdle; });
    }));
    std::vector<FindResult> results;
    uint32_t dataId = 0;
    node->WithGroup(0, [&](FindGroup* g) {
        results = g->Results();
        dataId = g->dataId;
    });

    // The runs of the bus whose counter bits (channels 1 to 4) read 13 while the clock
    // (channel 0) is high and the UART line (channel 5) low, walked plainly.
    void* shared = nullptr;
    ASSERT_TRUE(project->GetSharedObject(L"DATA_FACTORY", &shared));
    DataSetRef reader(static_cast<IDataManagerFactory*>(shared), dataId);
    ASSERT_TRUE(reader);
    std::vector<std::pair<int64_t, int64_t>> expected;
    const uint64_t all = ~uint64_t{0};
    int64_t position = 0, end = 0;
    uint64_t value = 0;
    reader->GetEnd(&end);
    reader->GetValue(&all, 0, &value);
    while (position < end) {
        int64_t next = position;
        uint64_t nextValue = 0;
        if (!reader->NextRun(&all, &next, &nextValue) || next > end) next = end;
        if ((value & 0x3F) == 0x1B) expected.emplace_back(position, next);
        position = next;
        value = nextValue;
    }
    double rate = wendrick->GetFrequency();
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(results.size(), expected.size());
    for (size_t i = 0; i < results.size(); i += 97) {
        EXPECT_EQ(std::llround(results[i].begin * rate), expected[i].first) << i;
        EXPECT_EQ(std::llround(results[i].end * rate), expected[i].second) << i;
    }
    EXPECT_EQ(std::llround(results.back().end * rate), expected.back().second);
    ASSERT_TRUE(SpinUntil([&] { return node->List() != nullptr; }));

    // The waveform view zoomed in at the start; a double click on the tenth result.
    QWidget* window = waveform->GetHwnd();
    window->resize(1300, 700);
    ASSERT_TRUE(SpinUntilStill(window)) << "the view laid out at its new size";
    wendrick->ZoomFull();
    for (int i = 0; i < int(std::log(double(rig->Truth().end) / 200.0) / std::log(2.2)); ++i)
        wendrick->ZoomIn();
    ASSERT_TRUE(SpinUntilServed());
    wendrick->ScrollTo(0);
    QAbstractScrollArea* ctrl = nullptr;
    for (auto* area : wendrick->GetHwnd()->findChildren<QAbstractScrollArea*>())
        if (!ctrl || area->horizontalScrollBar()->maximum() > ctrl->horizontalScrollBar()->maximum())
            ctrl = area;
    ASSERT_NE(ctrl, nullptr);
    const int before = ctrl->horizontalScrollBar()->value();
    auto* rows = paneWindow->findChild<QAbstractScrollArea*>(QStringLiteral("VirtualList"));
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return !rows->viewport()->isHidden(); }));
    frame->Refresh();  // the list's rows as the 100 ms refresh gives them
    const QPoint at(30, 9 * 20 + 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, rows->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, rows->viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, rows->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rows->viewport(), &press);
    QApplication::sendEvent(rows->viewport(), &release);
    QApplication::sendEvent(rows->viewport(), &twice);
    QApplication::sendEvent(rows->viewport(), &release);
    EXPECT_EQ(node->ActiveId(), MakeFindResultId(0, 10)) << "the row clicked is the one shown";
    EXPECT_TRUE(SpinUntil([&] { return ctrl->horizontalScrollBar()->value() != before; }, 5s))
        << "the view scrolls to the match at " << results[9].begin << " s";
    // The waveform view's tab in front, as a user double-clicking would look at it.
    frame->ShowView(waveform, true);
    SpinUntilStill(frame.get());  // (the match highlighted, fading)
    QDir().mkpath(QStringLiteral(ORVANE_TEST_ARTIFACTS));
    frame->grab().save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/find_in_program.png"));
    window->grab().save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/find_match_view.png"));

    // The view's own sheet offers the find groups; choosing one shows all its results in the
    // visible range (the range query of every paint).
    // The highlight fades in twenty steps of the view's own 100 ms timer, and nothing outside
    // the view tells its end: the whole fade and a margin.
    SpinFor(2500ms);
    auto yellow = [&] {
        const QImage shot = window->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 60 && c.green() > 60 && c.blue() < 30) ++n;
            }
        return n;
    };
    const int plain = yellow();
    const std::wstring sheet = wendrick->GetProperties();
    EXPECT_NE(sheet.find(L"NONE;FInder_0;"), std::wstring::npos) << platform::WideToUtf8(sheet);
    EXPECT_EQ(wendrick->SetProperty(L"/WAVEFROM[@NAME=\"waveform\"]/SETUP[@NAME=\"FindGroup\"]",
                                    L"1", nullptr),
              1);
    wendrick->Invalidate();
    EXPECT_TRUE(SpinUntil([&] { return yellow() > plain + 50; }, 5s))
        << "the results of the group are drawn";
    window->grab().save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/find_all_results_view.png"));
}

}  // namespace
