// The waveform view in the main program over stored data, headless: the real main frame and
// project over the installed tree; a node data export (".ovd") written by the test through the
// real data manager and zip storage, with a bus of four channels (a clock and a counter) and a
// one-line UART bus carrying a text; the file handed to the project as a drop does, which makes
// a stored-data node; that node linked to the installed UART decoder and to a waveform view,
// the decoder linked to the same view.  A project run plays the file out, the decoder decodes
// the line, and the view shows the channel rows and a decoded row whose labels are the text's
// bytes.  The picture is saved to build/tests/artifacts/lessivo_stored.png.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/ViewHolders.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Storage/OVStorage.h"
#include "Views/Cindral/RowImpDecode.h"
#include "Views/Lessivo/MainView.h"
#include "common/canvas/QtCanvas.h"
#include "common/canvas/RecordingCanvas.h"
#include "common/xml/XmlStream.h"
#include "platform/folders.h"
#include "platform/number.h"
#include "platform/text.h"
#include "testsupport/MainFramePanes.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"
#include "tools/DecodeRun.h"

using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStoredItem = 600001;    // the stored-data source of the installed catalogue
constexpr uint32_t kUartItem = 200003;      // the UART decoder
constexpr uint32_t kWaveformItem = 300001;  // the waveform view
// The decoder's default bit rate (9600) at twenty samples a bit.
constexpr double kRate = 9600.0 * 20;
constexpr int64_t kBit = 20;
const std::string kText = "Orvane 3!";

using testsupport::SpinUntil;
using testsupport::SpinUntilServed;
using testsupport::SpinUntilStill;

using Runs = std::vector<std::pair<int64_t, uint32_t>>;  // run starts and values

// The UART line: idle high, then each character as a start bit, eight data bits from the
// lowest, a stop bit, and a gap of idle bits.
Runs UartLine(const std::string& text, int64_t& end) {
    std::vector<uint32_t> bits(20, 1);
    for (unsigned char ch : text) {
        bits.push_back(0);
        for (int b = 0; b < 8; ++b) bits.push_back((ch >> b) & 1);
        bits.push_back(1);
        bits.insert(bits.end(), 6, 1);
    }
    bits.insert(bits.end(), 20, 1);
    Runs runs;
    for (size_t i = 0; i < bits.size(); ++i)
        if (runs.empty() || runs.back().second != bits[i])
            runs.emplace_back(int64_t(i) * kBit, bits[i]);
    end = int64_t(bits.size()) * kBit;
    return runs;
}

// Channel 0 a clock of 2 bits' period, channels 1 to 3 a counter stepping every 4 bits.
Runs ClockAndCounter(int64_t end) {
    Runs runs;
    for (int64_t at = 0, i = 0; at < end; at += kBit, ++i)
        runs.emplace_back(at, uint32_t(i & 1) | uint32_t(((i / 4) & 7) << 1));
    return runs;
}

struct ExportBus {
    std::wstring name;
    uint32_t channels;
    Runs runs;
};

// Saves the buses into a node data export the way a node lays it out: "BusInfo.XML" and one
// child container per bus into which the bus's reader saved its data set.
bool WriteExport(IDataManagerFactory* factory, const fs::path& file,
                 const std::vector<ExportBus>& buses, int64_t end) {
    StoragePtr root(CreateZipStorage(platform::PathToWide(file).c_str()));
    if (!root) return false;
    std::wstring busInfo = L"<DataBus>";
    for (const ExportBus& b : buses) {
        IReadDataManager* reader = nullptr;
        IWriteDataManager* writer = nullptr;
        if (!factory->CreateWriteDataManager(
                L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
                L"<TYPE>1</TYPE></WRITE_DATAMANAGER_INFO>",
                &reader, &writer))
            return false;
        writer->Initialize(
            L"<WRITE_DATAMANAGER_INFO><STOREMODE>1</STOREMODE>"
            L"</WRITE_DATAMANAGER_INFO>");
        const std::wstring description = L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"" +
                                         platform::FormatUInt(b.channels) +
                                         L"\" TIME=\"64\" DATA=\"32\" FREQUENCY=\"" +
                                         platform::FormatDoubleShortest(kRate) + L"\"/>";
        writer->SetInfo(description.c_str());
        bool ok = true;
        for (size_t i = 0; i < b.runs.size(); ++i) {
            const int64_t to = i + 1 < b.runs.size() ? b.runs[i + 1].first : end;
            ok = ok && writer->Append(b.runs[i].first, to, &b.runs[i].second);
        }
        uint32_t id = 0;
        reader->GetId(&id);
        IOVStorage* storage = nullptr;
        if (ok && root->CreateStorage(platform::FormatUInt(id).c_str(), &storage) && storage) {
            ok = reader->Serialize(
                     storage, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />") !=
                 FALSE;
            storage->Release();
        } else {
            ok = false;
        }
        factory->CloseDataManager(id);
        if (!ok) return false;
        busInfo += L"<Bus ID=\"" + platform::FormatUInt(id) + L"\" NAME=\"" + b.name + L"\">" +
                   description + L"</Bus>";
    }
    busInfo += L"</DataBus>";
    return WriteTextStream(root.get(), L"BusInfo.XML", busInfo) != FALSE;
}

class StoredWaveform : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        platform::SetProgramDir(ORVANE_BIN_DIR);
        ProjectOptions projectOptions;
        projectOptions.requireProjectView = false;
        frame = testsupport::ShowTestFrame(settings.path().string(), std::move(projectOptions),
                                           QSize(1400, 800));
        ASSERT_TRUE(frame);
        project = &static_cast<COVFrameProject*>(frame->project())->Project();
        void* shared = nullptr;
        ASSERT_TRUE(project->GetSharedObject(L"DATA_FACTORY", &shared));
        factory = static_cast<IDataManagerFactory*>(shared);
    }
    void TearDown() override {
        if (project) {
            project->Stop();
            SpinUntil([&] { return project->GetRunState() <= RUN_READY; }, 20s);
        }
        if (frame) frame->close();
        frame.reset();
    }
    static std::wstring Status(IDevice* module) {
        const std::wstring state = module->GetState();
        const size_t at = state.find(L"STATUSES VALUE=\"");
        if (at == std::wstring::npos) return {};
        const size_t from = at + 16;
        return state.substr(from, state.find(L'"', from) - from);
    }

    // The stored line in the program: the export written, dropped on the window, linked to
    // the UART decoder and a waveform view (the decoder too), played out and decoded.
    void ShowStoredLine() {
        const Runs uart = UartLine(kText, end);
        const fs::path file = files.path() / "serial line.ovd";
        ASSERT_TRUE(WriteExport(factory, file,
                                {{L"Signals", 4, ClockAndCounter(end)}, {L"Serial", 1, uart}}, end));

        // The file handed over as a drop on the main window does.
        const uint32_t stored = project->NextUserId();
        ASSERT_TRUE(project->ImportDataFile(L"ovd", platform::PathToWide(file), L"serial line",
                                            ProjectViewPoint{}));
        ASSERT_NE(project->FindDevice(stored), nullptr) << "the file became a node";
        IDevice* source = project->FindDevice(stored)->GetModule();
        ASSERT_TRUE(SpinUntil([&] {
            project->RefreshState(nullptr);
            return Status(source) == L"READY";
        })) << platform::WideToUtf8(source->GetState());

        const uint32_t decoderNode = project->AddUserDevice(kUartItem);
        const uint32_t viewNode = project->AddUserDevice(kWaveformItem);
        ASSERT_NE(decoderNode, 0u);
        ASSERT_NE(viewNode, 0u);
        ASSERT_NE(project->CreateLink(stored, decoderNode), 0u);
        ASSERT_NE(project->CreateLink(stored, viewNode), 0u);
        ASSERT_NE(project->CreateLink(decoderNode, viewNode), 0u);
        decoder = project->FindDevice(decoderNode)->GetModule();
        ASSERT_TRUE(decoder->GetOutBusDataId(L"UART", &output));

        view = project->FindDevice(viewNode)->GetView();
        ASSERT_NE(view, nullptr);
        waveform = static_cast<lessivo::CMainView*>(view);
        wendrick = waveform->Frame();
        ASSERT_NE(wendrick, nullptr);

        ASSERT_TRUE(project->Run());
        const bool done = SpinUntil(
            [&] {
                decoded.clear();
                const std::wstring s = Status(decoder);
                return (s == L"STOP" || s == L"FINISH") &&
                       ovdecode::ReadOutputRuns(factory, output, decoded) && !decoded.empty() &&
                       wendrick->GetDataLength() == static_cast<uint64_t>(end);
            },
            60s);
        ASSERT_TRUE(done) << "decoder " << platform::WideToUtf8(decoder->GetState()) << ", "
                          << decoded.size() << " decoded runs, frame length "
                          << wendrick->GetDataLength() << " of " << end;
    }
    int64_t end = 0;
    IView* view = nullptr;
    lessivo::CMainView* waveform = nullptr;
    IWendrick* wendrick = nullptr;
    IDevice* decoder = nullptr;
    uint32_t output = 0;
    std::vector<ovdecode::DecodedRun> decoded;

    // The project's device manager starts a device server: on a port of the test's own, and
    // stopped after the frame has gone.
    tessaly_test::OwnServerPort serverPort;
    testsupport::TempFolder settings, files;
    std::unique_ptr<CMainFrame> frame;
    COVProject* project = nullptr;
    IDataManagerFactory* factory = nullptr;
};

TEST_F(StoredWaveform, ShowsAStoredCaptureAndItsDecodedUartRow) {
    ShowStoredLine();
    if (HasFatalFailure()) return;
    // The decoder made the text's characters of the stored line.
    std::string chars;
    for (const auto& r : decoded)
        if ((r.code >> 32) == 2) chars.push_back(static_cast<char>(r.code & 0xFF));
    EXPECT_EQ(chars, kText);

    // The rows: the two stored buses (the four-channel one with a row per channel) and the
    // decoder's output.
    const auto& rows = waveform->Tree().Root().children;
    ASSERT_EQ(rows.size(), 3u);
    std::set<std::wstring> captions;
    lessivo::RowNode* decodedRow = nullptr;
    for (const auto& row : rows) {
        captions.insert(row->caption);
        ASSERT_NE(row->painter, nullptr) << platform::WideToUtf8(row->caption);
        std::wstring info;
        if (row->reader() && row->reader()->GetInfo(&info) &&
            info.find(L"DATATYPE=\"DECODE\"") != std::wstring::npos)
            decodedRow = row.get();
    }
    // (The view's input gathers buses of several nodes: each caption names its node.)
    std::string named;
    for (const std::wstring& c : captions) named += platform::WideToUtf8(c) + "|";
    EXPECT_EQ(captions.count(L"Signals(serial line)"), 1u) << named;
    EXPECT_EQ(captions.count(L"Serial(serial line)"), 1u) << named;
    for (const auto& row : rows) {
        if (row->caption.starts_with(L"Signals")) {
            EXPECT_EQ(row->children.size(), 4u);
        }
    }
    ASSERT_NE(decodedRow, nullptr) << "a row for the decoder's output";

    // The decoded row's painter over the whole line, wide enough for the fields: every
    // character's value is written in its data field.
    {
        RecordingCanvas canvas;
        decodedRow->painter->Draw(&canvas, 0, 0, 4000, 24, 0, double(end), kRate);
        std::wstring texts;
        for (const std::wstring& t : canvas.Texts()) texts += t + L"|";
        for (unsigned char ch : kText) {
            wchar_t hex[8];
            std::swprintf(hex, 8, L"%02X", ch);
            EXPECT_NE(texts.find(hex), std::wstring::npos)
                << "no label of " << ch << " in " << platform::WideToUtf8(texts);
        }
    }

    // The view on screen: its child frame maximised, the first few characters in view.
    QWidget* window = view->GetHwnd();
    ASSERT_NE(window, nullptr);
    for (QWidget* w = window->parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            sub->showMaximized();
            break;
        }
    window->resize(1300, 700);
    QApplication::processEvents();
    // (The zooms are queued commands of the frame: served before the scroll.)
    wendrick->ZoomFull();
    wendrick->ZoomIn();
    ASSERT_TRUE(SpinUntilServed());
    wendrick->ScrollTo(0);
    wendrick->UpdateView();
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
    ASSERT_TRUE(shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_stored.png")));
    EXPECT_GT(bright, 200) << "the traces are drawn";
}

}  // namespace

namespace {

// The decoded row's data category shown as a chart, chosen in the property pane as a user
// does: a click on the row's name, "显示模式" of the category "数据" set to "图表".  The
// characters' values then stand as levels of a line in the category's colour, one height per
// value.  Picture: build/tests/artifacts/lessivo_decoded_chart.png.
TEST_F(StoredWaveform, ADecodedCategoryChosenAsChartDrawsItsValuesAsALine) {
    ShowStoredLine();
    if (HasFatalFailure()) return;
    lessivo::RowNode* decodedRow = nullptr;
    for (const auto& row : waveform->Tree().Root().children)
        if (row->caption.starts_with(L"UART") || row->caption.find(L"RX") != std::wstring::npos ||
            (row->reader() && [&] {
                std::wstring info;
                row->reader()->GetInfo(&info);
                return info.find(L"DATATYPE=\"DECODE\"") != std::wstring::npos;
            }()))
            decodedRow = row.get();
    ASSERT_NE(decodedRow, nullptr);
    const auto* painter = static_cast<cindral::CRowImpDecode*>(decodedRow->painter);
    uint32_t dataCategory = 0;
    for (uint32_t n = 0; n < painter->Categories().size(); ++n)
        if (painter->Categories()[n].caption == L"数据") dataCategory = n;
    ASSERT_NE(dataCategory, 0u) << "the decoder's data category";
    const QRgb colour = ToQColor(ArgbOf(painter->Categories()[dataCategory].color)).rgb();

    QWidget* window = view->GetHwnd();
    for (QWidget* w = window->parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            sub->showMaximized();
            break;
        }
    frame->ShowView(view, true);
    ASSERT_TRUE(SpinUntilStill(window)) << "the view laid out in front";
    wendrick->ZoomFull();
    ASSERT_TRUE(SpinUntilServed());
    ASSERT_TRUE(SpinUntilStill(window));
    QWidget* tree = wendrick->GetHwnd()->findChild<QWidget*>(QStringLiteral("WaveTree"));
    auto* ctrl = wendrick->GetHwnd()->findChild<QAbstractScrollArea*>(QStringLiteral("WaveCtrl"));
    ASSERT_TRUE(tree && ctrl);
    const int index = wendrick->GetRowIndex(decodedRow->frameRow);
    ASSERT_GE(index, 0);
    const int band = index * 35;  // the rows above are collapsed, 35 pixels each
    // The row's name clicked: its sheet in the pane, with a category per decoded kind.
    const QPoint at(60, band + 17);
    QMouseEvent press(QEvent::MouseButtonPress, at, tree->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, tree->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree, &press);
    QApplication::sendEvent(tree, &release);
    auto* grid = frame->propertyPane()->findChild<QTreeView*>(QStringLiteral("PropertyGridView"));
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel* m = grid->model();
    std::function<QModelIndex(const QModelIndex&, const QString&)> find =
        [&](const QModelIndex& parent, const QString& caption) -> QModelIndex {
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (i.data().toString() == caption) return i;
            if (QModelIndex below = find(i, caption); below.isValid()) return below;
        }
        return {};
    };
    QModelIndex category;
    ASSERT_TRUE(SpinUntil([&] {
        category = find({}, QStringLiteral("数据"));
        return category.isValid();
    })) << "the data category's sheet in the pane";
    const QModelIndex mode = find(category, QStringLiteral("显示模式"));
    ASSERT_TRUE(mode.isValid()) << "its display mode is offered";
    auto levels = [&] {
        // Heights in the decoded band where the category's colour runs level for 8 pixels.
        const QImage shot = ctrl->viewport()->grab().toImage();
        std::set<int> ys;
        for (int y = band; y < band + 35 && y < shot.height(); ++y) {
            int run = 0;
            for (int x = 0; x < shot.width(); ++x) {
                run = (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? run + 1 : 0;
                if (run == 8) ys.insert(y);
            }
        }
        return ys.size();
    };
    const size_t before = levels();
    ASSERT_TRUE(m->setData(m->index(mode.row(), 1, mode.parent()), QStringLiteral("图表"),
                           Qt::EditRole));
    EXPECT_TRUE(SpinUntil([&] { return levels() >= before + 3; }, 3s))
        << "the characters' values stand at their own heights: " << levels() << " levels, "
        << before << " before";
    // The picture a little closer in, the first characters across the view.
    wendrick->ZoomIn();
    wendrick->ZoomIn();
    ASSERT_TRUE(SpinUntilServed());
    wendrick->GoTo(0);
    wendrick->UpdateView();
    SpinUntilStill(window);
    QDir().mkpath(QStringLiteral(ORVANE_TEST_ARTIFACTS));
    window->grab().save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_decoded_chart.png"));
    EXPECT_EQ(painter->Categories()[dataCategory].display, 1u);
}

}  // namespace
