// A flow-chart trigger with a bus condition and a timer, end to end: drawn in the real
// flow-chart view ("Views/Braxel.so") of the trigger node, whose bus steps offer the buses the
// real logic analyzer module lists, edited in the real property pane, checked and sent by the
// trigger node, compiled by the driver and run by the simulated analyzer's sequencer.  The
// capture triggers the timer's time after the bus first holds the value, and the analyzer's
// own bus data before the trigger position shows it.
// Before Qt, whose "signals" is a macro.
#include "Orvane/trigger/tests/capture_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QTreeView>

#include "Views/Braxel/ui/WorkSpace.h"
#include "common/IBraxel.h"
#include "common/IView.h"
#include "common/propgrid/PropertiesPane.h"
#include "common/xml/XmlDom.h"
#include "platform/loader.h"
#include "platform/prompt.h"
#include "testsupport/OffscreenApp.h"

namespace {

using namespace capture;
using namespace Orvane3;
using namespace std::chrono_literals;

// Channels 0 to 3 count, one step every 64 samples: MyBus0 (channels 0 to 15) holds 9 from
// 576 to 640 in every 1024 samples.  The sequencer is armed once the memory before the trigger
// (a tenth of 32K) is full, at 3276: the first 9 after it starts at 3 * 1024 + 576.
constexpr int64_t kStep = 64;
constexpr uint32_t kValue = 9;
constexpr int64_t kFirstNine = 3 * 16 * kStep + kValue * kStep;
// 2 us at the analyzer's 500 MHz.
constexpr int64_t kTimerSamples = 1000;

std::string CounterSignals() {
    return "<SIGNALS SEED=\"5\" POLLS=\"2\" KEEP_TRUTH=\"1\"><COUNTER FIRST=\"0\" LAST=\"3\" PERIOD=\"" +
           std::to_string(kStep) + "\"/></SIGNALS>";
}

const PropertyItem* FindItem(const std::vector<std::unique_ptr<PropertyItem>>& items,
                             const std::wstring& name) {
    for (const auto& item : items) {
        if (item->name == name) return item.get();
        if (const PropertyItem* inner = FindItem(item->children, name)) return inner;
    }
    return nullptr;
}

class FlowChartCapture : public TriggerCapture {
protected:
    FlowChartCapture() {
        signalScript = CounterSignals();
        memory = L"32K";
        platform::SetPromptHandler([this](const platform::PromptRequest& r) {
            shown.push_back(r.text);
            return IDOK;
        });
    }
    void TearDown() override {
        // The main frame releases a flow chart's view when the trigger node closes it, while
        // the node still lives; the fake frame only notes the request, so the view goes first.
        delete pane;
        if (braxelView) braxelView->Release();
        QApplication::processEvents();
        TriggerCapture::TearDown();
        platform::SetPromptHandler(nullptr);
    }
    // The view the trigger node opens for its next flow chart: made by the view library, in a
    // window beside the property pane.
    void OfferFlowChartView() {
        library = platform::LoadLibrary(L"Views\\Braxel.dll");
        ASSERT_TRUE(library.IsLoaded()) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_NE(create, nullptr);
        braxelView = create();
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* editor = braxelView->Create(&window);
        layout->addWidget(editor, 1);
        pane = new CPropertiesPane(&window);
        pane->setFixedWidth(320);
        layout->addWidget(pane);
        window.resize(1180, 900);
        window.show();
        QApplication::processEvents();
        const wchar_t* name = kBraxelInterface;
        void* out = nullptr;
        braxelView->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                            reinterpret_cast<LPARAM>(&out));
        ASSERT_NE(out, nullptr);
        braxel = static_cast<IBraxel*>(out);
        space = static_cast<flowchart::WorkSpace*>(braxel);
        frame.nextView = braxelView;
        frame.namedInterfaces[{braxelView, kBraxelInterface}] = out;
    }
    QWidget* Viewport() { return space->Chart()->viewport(); }
    QPoint At(flowchart::Point chart) {
        const flowchart::Point w = space->Chart()->Control().View().ToWindow(chart);
        return {w.x, w.y};
    }
    // A step dropped from the toolbox at a chart point, as the mouse drops it.
    void Drop(uint32_t function, flowchart::Point chart) {
        QMimeData data;
        data.setData(flowchart::kFunctionMime, QByteArray::number(function));
        const QPoint at = At(chart);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &drop);
        QApplication::processEvents();
    }
    // The property pane shows the sheet the step gave the frame last.
    void ShowSheet() {
        ASSERT_FALSE(frame.sheets.empty());
        pane->SetPropertyAccess(frame.sheets.back());
        QApplication::processEvents();
    }
    const PropertyItem* Item(const std::wstring& name) {
        return FindItem(pane->grid()->model()->sheet().roots, name);
    }
    // A value given in the pane: an option by its text, or a text.
    void Give(const std::wstring& name, const std::wstring& value) {
        const PropertyItem* item = Item(name);
        ASSERT_NE(item, nullptr) << platform::WideToUtf8(name);
        std::wstring text = value;
        for (const PropertyOption& o : item->options)
            if (o.text == value) text = std::to_wstring(o.data);
        ASSERT_TRUE(pane->grid()->model()->Commit(pane->grid()->model()->IndexOf(item, 1), text));
        QApplication::processEvents();
    }
    void Save(const char* name, QComboBox* open = nullptr) {
        QApplication::processEvents();
        QPixmap shot = window.grab();
        if (open) {
            // The open drop-down is a window of its own (placed on the small offscreen
            // screen): drawn below its box, inside the window.
            QWidget* popup = open->view()->window();
            QPoint at = open->mapTo(&window, QPoint(0, open->height()));
            at.setX(std::min(at.x(), window.width() - popup->width()));
            QPainter painter(&shot);
            painter.drawPixmap(at, popup->grab());
        }
        fs::create_directories(TRIGGER_ARTIFACTS);
        shot.save(QString::fromStdString((fs::path(TRIGGER_ARTIFACTS) / name).string()));
    }

    bool app = (App(), true);  // before any widget
    platform::Library library;
    QWidget window;
    IView* braxelView = nullptr;
    IBraxel* braxel = nullptr;
    flowchart::WorkSpace* space = nullptr;
    CPropertiesPane* pane = nullptr;
    std::vector<std::wstring> shown;  // message boxes
};

TEST_F(FlowChartCapture, ABusConditionAndATimerTriggerWhereTheBusHoldsTheValue) {
    OfferFlowChartView();
    trigger->OnToolBarCommand(L"TB_BT_ADD", L"");
    frame.nextView = nullptr;
    CTriggerBuilder* chart = trigger->CurrentBuilder();
    ASSERT_NE(dynamic_cast<CBraxel*>(chart), nullptr);
    QApplication::processEvents();
    space->Chart()->viewport()->repaint();  // the first paint centres the canvas

    // "数据触发" dropped on the link from Start to Trig: its bus choices are the buses and
    // channels of the analyzer's own list, in its order.
    Drop(1, {1500, 1500});
    ShowSheet();
    const PropertyItem* bus = Item(L"P_BUS");
    ASSERT_NE(bus, nullptr) << space->Chart()->Control().GetChart().Size() << " shapes, "
                            << frame.sheets.size() << " sheets";
    std::vector<std::wstring> offered, listed;
    for (const PropertyOption& o : bus->options) offered.push_back(o.text);
    CXMLDOMDocumentHelpPtr list;
    ASSERT_TRUE(list.LoadXmlTextToDocument(BusList()));
    for (xmlNode* n : list.SelectNodes(L"/DATALIST/DATA")) {
        std::wstring name;
        GetAttributeText(n, L"NAME", name);
        listed.push_back(name);
    }
    ASSERT_EQ(listed.size(), 35u);  // the root bus, MyBus0, MyBus1 and 32 channels
    EXPECT_EQ(offered, listed);
    Give(L"P_BUS", L"MyBus0");
    Give(L"P_DATA", std::to_wstring(kValue));
    Give(L"timer0_t", L"启动");
    {
        // The bus choice as the user opens it.
        QTreeView* tree = pane->grid()->view();
        const QModelIndex at = pane->grid()->model()->IndexOf(Item(L"P_BUS"), 1);
        tree->scrollTo(at);
        tree->setCurrentIndex(at);
        tree->edit(at);
        QApplication::processEvents();
        auto* combo = tree->findChild<QComboBox*>();
        ASSERT_NE(combo, nullptr);
        combo->showPopup();
        QApplication::processEvents();
        Save("flowchart_bus_choices.png", combo);
        combo->hidePopup();
        tree->closePersistentEditor(at);
        QApplication::processEvents();
    }

    // "定时器" dropped on the link from the data step to Trig.
    Drop(7, {1500, 1560});
    ShowSheet();
    Give(L"P_TIME", L"2us");
    // "布局": the whole chart stays in sight, the end circle too.
    braxelView->OnEvent(VIEW_EVENT_COMMAND, flowchart::CMD_RELAYOUT, 0);
    Save("flowchart_after_layout.png");
    const flowchart::ChartController& c = space->Chart()->Control();
    const QRect client = Viewport()->rect();
    for (const auto& shape : c.GetChart().Shapes()) {
        const flowchart::Rect r = shape->rect;
        const QRect at(At({r.left, r.top}), At({r.right, r.bottom}));
        EXPECT_TRUE(client.contains(at)) << shape->id << " at " << at.x() << "," << at.y()
                                         << " of " << client.width() << " x " << client.height();
    }

    std::wstring text;
    ASSERT_TRUE(braxel->GetTriggerText(&text)) << platform::WideToUtf8(text);
    EXPECT_EQ(text,
              L"step3_0:if(bus[65535]==9){timer[0].start; goto step5_0;}else{ goto step3_0;}\n"
              L"step5_0:if(timer[0]>=2us){ goto trigger;}else{ goto step5_0;}\n");
    shown.clear();
    trigger->OnToolBarCommand(L"TB_BT_OK", L"");
    EXPECT_TRUE(shown.empty()) << platform::WideToUtf8(shown.empty() ? L"" : shown[0]);
    ASSERT_EQ(trigger->FindEntry(logic)->builder, chart)
        << platform::WideToUtf8(trigger->LastCheckError());

    const sim::RegisterAnalyzer::CaptureState state = Capture();
    EXPECT_EQ(state.programTrigger, kFirstNine + kTimerSamples)
        << "armed at " << state.memory[0];
    int64_t position = -1;
    Data(state, position);
    // The analyzer's bus MyBus0, read through the module's own reader of it (the bus-split
    // processor over the captured samples): 9 from the trigger position less the timer's time,
    // not just before it.
    const uint32_t id = BusId(L"MyBus0");
    IReadDataManager* reader = nullptr;
    ASSERT_TRUE(drig::Factory()->OpenReadDataManager(id, &reader));
    auto value = [&](int64_t at) {
        uint64_t v = 0, mask = ~uint64_t(0);
        EXPECT_TRUE(reader->GetValue(&mask, at, &v)) << at;
        return static_cast<uint32_t>(v);
    };
    ASSERT_GT(position, kTimerSamples) << "the match is in the data before the trigger";
    EXPECT_EQ(value(position - kTimerSamples), kValue);
    EXPECT_EQ(value(position - kTimerSamples - 1), kValue - 1);
    EXPECT_NE(value(position), kValue) << "the bus moved on while the timer ran";
    drig::Factory()->CloseDataManager(id);
    ASSERT_TRUE(project->Stop());
}

}  // namespace
