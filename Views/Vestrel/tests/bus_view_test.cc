// The bus assignment view as the program loads it (Views/Vestrel.so from the installed tree),
// driven offscreen through its interfaces, its commands and mouse clicks on its table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "common/IVestrel.h"
#include "common/IView.h"
#include "common/propgrid/FileDialog.h"
#include "platform/folders.h"
#include "platform/guid.h"
#include "platform/loader.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace Orvane3;
namespace fs = std::filesystem;

// Plays the module's side of the view: OnChanged notes each event with its text, so that a test
// can check what a commit sent and how often. Notify and Query only answer 0.
class Recorder final : public IModleCallBack {
public:
    int Notify(WPARAM, LPARAM) override { return 0; }
    int Query(WPARAM, int*) override { return 0; }
    int OnChanged(int event, const wchar_t* text) override {
        // A null text is noted as "?", which keeps it apart from the empty text that a commit is
        // expected to send.
        calls.emplace_back(event, text ? text : L"?");
        return 1;
    }
    std::vector<std::pair<int, std::wstring>> calls;
};

// Joins the two lists into a document as they are, without escaping, so the callers pass finished
// POD and BUS elements.
std::wstring Doc(const std::wstring& podes, const std::wstring& buses) {
    return L"<VESTREL><PODES>" + podes + L"</PODES><BUSES>" + buses + L"</BUSES></VESTREL>";
}

// Loads the view from its library for each test and hands out its window, table and IVestrel
// interface. The member order matters: app_ is initialised before parent because a QWidget needs
// the application, and library_, being declared first, is destroyed after the widget and the
// folder.
class BusView : public ::testing::Test {
protected:
    // A failed ASSERT here ends the set-up and the test body is not run, so the tests use view,
    // window, vestrel and table without checking them.
    void SetUp() override {
        App();
        platform::SetProgramDir(ORVANE_BIN_DIR);
        library_ = platform::LoadPluginLibrary(L"Views\\Vestrel.dll", {L"Views"});
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_TRUE(create);
        view = create();
        ASSERT_TRUE(view);
        parent.resize(900, 300);
        window = view->Create(&parent);
        ASSERT_TRUE(window);
        parent.show();
        // The event takes addresses: WPARAM points to the variable holding the name and LPARAM to
        // the one that receives the interface, so both must live until OnEvent returns.
        const wchar_t* name = kVestrelInterfaceName;
        void* answer = nullptr;
        ASSERT_EQ(view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                                reinterpret_cast<LPARAM>(&answer)),
                  1);
        vestrel = static_cast<IVestrel*>(answer);
        ASSERT_TRUE(vestrel);
        table = window->findChild<QTableView*>(QStringLiteral("BusTable"));
        ASSERT_TRUE(table);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when view may still be null. The release comes
        // while parent and library_ still exist.
        if (view) view->Release();
    }

    int Command(UINT id) { return view->OnEvent(VIEW_EVENT_COMMAND, id, 0); }
    QAbstractItemModel* model() const { return table->model(); }
    int Rows() const { return model()->rowCount(); }
    // The column of a channel: the check columns run from the highest channel down.
    int ColumnOf(int channel) const { return model()->columnCount() - 1 - channel; }
    QString Cell(int row, int column) const {
        return model()->index(row, column).data().toString();
    }
    // The tick is kept under the check state role and not as display text, which is what Cell
    // reads.
    bool Checked(int row, int channel) const {
        return model()->index(row, ColumnOf(channel)).data(Qt::CheckStateRole).toInt() ==
               Qt::Checked;
    }
    // Scrolls before measuring: visualRect gives viewport coordinates, and a cell out of sight
    // would give a point that a click cannot reach. The scroll position stays changed afterwards.
    QPoint CellCenter(int row, int column) const {
        table->scrollTo(model()->index(row, column));
        return table->visualRect(model()->index(row, column)).center();
    }
    void Click(int row, int column, Qt::MouseButton button) {
        QTest::mouseClick(table->viewport(), button, {}, CellCenter(row, column));
    }
    std::wstring BusInfo() {
        std::wstring text;
        EXPECT_TRUE(vestrel->GetBusInfo(&text));
        return text;
    }
    std::wstring Path(const char* name) { return platform::PathToWide(dir / name); }

    platform::Library library_;
    bool app_ = (App(), true);  // before any widget
    QWidget parent;
    IView* view = nullptr;
    HWND window = nullptr;
    IVestrel* vestrel = nullptr;
    QTableView* table = nullptr;
    testsupport::TempFolder folder{"vestrel_view"};
    fs::path dir = folder.path();
};

TEST_F(BusView, InfoInterfaceAndCommandStates) {
    ViewInfo info;
    ASSERT_TRUE(view->GetInfo(&info));
    platform::Guid guid;
    ASSERT_TRUE(platform::ParseGuid(L"{8c05020d-f295-4bd1-aa21-640ba74c7dd0}", guid));
    EXPECT_TRUE(info.guid == guid);
    EXPECT_EQ(std::wstring(info.name), L"总线配置");
    ASSERT_TRUE(info.icon && info.commandIcons && info.commandBarXml);
    EXPECT_EQ(info.icon->size(), QSize(32, 32));
    // 160 is room for five squares of 32, as many as the command ids 101 to 105 used below.
    EXPECT_EQ(info.commandIcons->size(), QSize(160, 32));
    const std::wstring bar = info.commandBarXml;
    for (const wchar_t* piece :
         {L"Id=\"101\"", L"导出", L"导入", L"增加", L"删除", L"OnOK=\"1\"", L"CXTPRibbonBar"})
        EXPECT_NE(bar.find(piece), std::wstring::npos) << platform::WideToUtf8(piece);

    // Another interface name: 0, the answer untouched.
    const wchar_t* other = L"IPloven";
    // A made-up address that is compared but never followed; a write by the view would show up as
    // a different value.
    void* answer = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&other),
                            reinterpret_cast<LPARAM>(&answer)),
              0);
    EXPECT_EQ(answer, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(view->OnEvent(77, 0, 0), kEventNotHandled);

    // Commit is disabled, and does nothing, until a callback is held.
    auto enabled = [&](UINT id) {
        ViewCommandUI ui;
        // Starts at FALSE, so a TRUE for 101 to 104 can only have been written by the view.
        ui.enabled = FALSE;
        EXPECT_EQ(view->OnEvent(VIEW_EVENT_UPDATE_UI, id, reinterpret_cast<LPARAM>(&ui)), 1);
        return ui.enabled != FALSE;
    };
    for (UINT id = 101; id <= 104; ++id) EXPECT_TRUE(enabled(id)) << id;
    EXPECT_FALSE(enabled(105));
    // The answer is 1 even while the command is disabled: the event counts as handled, unlike
    // event 77 above.
    EXPECT_EQ(Command(105), 1);
    Recorder recorder;
    EXPECT_FALSE(vestrel->SetCallBack(nullptr));
    EXPECT_FALSE(enabled(105));
    EXPECT_TRUE(vestrel->SetCallBack(&recorder));
    EXPECT_TRUE(enabled(105));
    EXPECT_EQ(Command(105), 1);
    EXPECT_EQ(recorder.calls, (std::vector<std::pair<int, std::wstring>>{{0, L""}}));
}

TEST_F(BusView, DefaultTableAddDeleteAndTheLimit) {
    ASSERT_TRUE(vestrel->SetBusInfo(L""));
    // The name and width columns plus 32 channels: 2 + 32 = 34.
    EXPECT_EQ(model()->columnCount(), 34);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    // By ColumnOf, channel 31 stands in column 34 - 1 - 31 = 2 and channel 0 in column 33.
    EXPECT_EQ(model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("31"));
    EXPECT_EQ(model()->headerData(33, Qt::Horizontal).toString(), QStringLiteral("0"));
    EXPECT_EQ(table->horizontalHeader()->height(), 40);
    EXPECT_EQ(table->columnWidth(0), 60);
    EXPECT_EQ(table->columnWidth(1), 40);
    EXPECT_EQ(table->columnWidth(5), 20);

    ASSERT_TRUE(vestrel->SetBusInfo(
        Doc(L"<POD NAME=\"A\" WIDTH=\"48\" COLOR=\"0;0;0\"/>",
            L"<BUS NAME=\"MyBus0\" VALUE=\"01\"/><BUS NAME=\"MyBus2\" VALUE=\"03\"/>")
            .c_str()));
    // 103 adds a row. MyBus0 and MyBus2 are taken, so the new one must fill the gap as MyBus1; a
    // name made from the row count would be MyBus2, which is already in use.
    EXPECT_EQ(Command(103), 1);
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Cell(2, 0), QStringLiteral("MyBus1"));
    EXPECT_EQ(Cell(2, 1), QStringLiteral("0"));
    EXPECT_EQ(model()->columnCount(), 50);
    for (int c = 0; c < 48; ++c) EXPECT_FALSE(Checked(2, c));

    // Delete with nothing selected changes nothing; then the selected rows go.
    table->clearSelection();
    Command(104);
    EXPECT_EQ(Rows(), 3);
    table->selectRow(0);
    // Select without Clear adds row 2 to the selected row 0 and leaves row 1 out between them, so
    // the deletion has to cope with rows that are not adjacent and whose numbers shift as others
    // go.
    table->selectionModel()->select(model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Command(104);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("MyBus2"));

    // At 64 rows the add command says so and adds nothing.
    std::vector<std::wstring> boxes;
    // Takes the place of the message box until the end of the test: it notes the text and answers
    // OK, so nothing waits for a user.
    platform::ScopedPromptHandler prompts([&](const platform::PromptRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    while (Rows() < 64) Command(103);
    EXPECT_TRUE(boxes.empty());
    Command(103);
    EXPECT_EQ(Rows(), 64);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"最多输入64条总线"});
}

TEST_F(BusView, ClicksRenameAndCommit) {
    Recorder recorder;
    ASSERT_TRUE(vestrel->SetCallBack(&recorder));
    ASSERT_TRUE(vestrel->SetBusInfo(Doc(L"<POD NAME=\"A\" WIDTH=\"16\" COLOR=\"10;20;30\"/>",
                                        L"<BUS NAME=\"old\" VALUE=\"00 00\"/>")
                                        .c_str()));
    // A right click on channel 5 checks 5 down to 0; again clears them.
    Click(0, ColumnOf(5), Qt::RightButton);
    // Channels 5 to 0 are six, and the width column counts the ticked channels.
    EXPECT_EQ(Cell(0, 1), QStringLiteral("6"));
    for (int c = 0; c < 16; ++c) EXPECT_EQ(Checked(0, c), c <= 5) << c;
    Click(0, ColumnOf(5), Qt::RightButton);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("0"));
    // A right click on the name or the width does nothing.
    Click(0, 0, Qt::RightButton);
    Click(0, 1, Qt::RightButton);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("0"));

    // Left clicks tick single channels and recount.
    for (int c : {4, 5, 6, 7}) Click(0, ColumnOf(c), Qt::LeftButton);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("4"));
    for (int c = 0; c < 16; ++c) EXPECT_EQ(Checked(0, c), c >= 4 && c <= 7) << c;

    // A rename typed in place and still being edited is kept by the commit.
    table->setCurrentIndex(model()->index(0, 0));
    table->edit(model()->index(0, 0));
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Nibble"));
    // Neither Enter nor a change of focus has closed the editor, so the command itself must take
    // over the typed text before it reports.
    Command(105);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // Channels 4 to 7 are bits 4 to 7 of the first byte: 0x10 + 0x20 + 0x40 + 0x80 = 0xF0. The
    // lowest channels come first, a space follows each byte, and WIDTH is the count of ticks.
    EXPECT_EQ(BusInfo(),
              L"<VESTREL><PODES><POD NAME=\"A\" WIDTH=\"16\" COLOR=\"10;20;30\"/></PODES><BUSES>"
              L"<BUS NAME=\"Nibble\" VALUE=\"F0 00 \" WIDTH=\"4\"/></BUSES></VESTREL>");
}

TEST_F(BusView, HeaderClicksSortTheRows) {
    ASSERT_TRUE(
        vestrel->SetBusInfo(Doc(L"<POD NAME=\"A\" WIDTH=\"8\" COLOR=\"0;0;0\"/>",
                                L"<BUS NAME=\"b\" VALUE=\"01\"/><BUS NAME=\"c\" VALUE=\"02\"/>"
                                L"<BUS NAME=\"a\" VALUE=\"03\"/>")
                                .c_str()));
    auto names = [&] {
        QStringList out;
        for (int r = 0; r < Rows(); ++r) out << Cell(r, 0);
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(names(), QStringLiteral("b,c,a")) << "the module's order until the user sorts";
    QHeaderView* header = table->horizontalHeader();
    // Ten pixels into the section keeps clear of its border, where a press would start a resize
    // instead of a sort.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 10, 30));
    EXPECT_EQ(names(), QStringLiteral("a,b,c"));
    // By a channel: unchecked first, the order of equal rows kept.
    const int channel0 = ColumnOf(0);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(channel0) + 10, 30));
    // Channel 0 is bit 0: clear in c (02), set in a (03) and b (01). So c comes first, and a stays
    // before b as the sort by name left them.
    EXPECT_EQ(names(), QStringLiteral("c,a,b"));
}

TEST_F(BusView, ExportImportAndRefusedDocuments) {
    const std::wstring doc = Doc(L"<POD NAME=\"PODA\" WIDTH=\"8\" COLOR=\"186;186;186\"/>",
                                 L"<BUS NAME=\"a\" VALUE=\"0F \" WIDTH=\"4\"/>");
    ASSERT_TRUE(vestrel->SetBusInfo(doc.c_str()));
    // The view's own text, not doc, is the measure for the comparisons below, so differences of
    // form between the two do not matter.
    const std::wstring saved = BusInfo();
    std::vector<FileDialogRequest> asked;
    std::optional<std::wstring> answer = Path("x.bus");
    // The handler holds answer by reference: giving it another path, or resetting it, changes what
    // the following dialogs return. An empty answer is a cancelled dialog.
    ScopedFileDialogHandler dialogs([&](const FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    std::vector<std::wstring> boxes;
    platform::ScopedPromptHandler prompts([&](const platform::PromptRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    Command(101);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, FileDialogRequest::Save);
    EXPECT_EQ(asked[0].defaultExt, L"bus");
    EXPECT_EQ(asked[0].filter, L"总线配置文件 (*.bus)|*.bus||");
    EXPECT_TRUE(asked[0].flags & OFN_OVERWRITEPROMPT);
    ASSERT_TRUE(fs::exists(dir / "x.bus"));

    // Another table, then the import brings the exported one back.
    ASSERT_TRUE(vestrel->SetBusInfo(L""));
    Command(102);
    EXPECT_EQ(asked.back().kind, FileDialogRequest::Open);
    EXPECT_EQ(BusInfo(), saved);

    // A damaged file and a damaged document leave the table as it was, and say why.
    answer = Path("bad.bus");
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the import opens it.
    std::ofstream(dir / "bad.bus") << "PK but not really";
    Command(102);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L"is not a bus assignment file"), std::wstring::npos);
    EXPECT_EQ(BusInfo(), saved);
    // A cancelled dialog does nothing.
    answer.reset();
    Command(101);
    Command(102);
    EXPECT_EQ(BusInfo(), saved);
    EXPECT_EQ(boxes.size(), 1u);
}

// A document the view cannot show, as a module may hand one over from a damaged project file:
// the user is told why once the module's call is done, and the view hands no table out and
// commits nothing until it is given one it can show, or the user imports one.
TEST_F(BusView, ARefusedDocumentIsToldAndNoTableIsHandedBackForIt) {
    Recorder module;
    ASSERT_TRUE(vestrel->SetCallBack(&module));
    std::vector<std::wstring> boxes;
    platform::ScopedPromptHandler prompts([&](const platform::PromptRequest& r) {
        boxes.push_back(r.caption + L": " + r.text);
        return IDOK;
    });
    auto commitEnabled = [&] {
        ViewCommandUI ui;
        // Starts at TRUE here, so a FALSE must come from the view.
        ui.enabled = TRUE;
        view->OnEvent(VIEW_EVENT_UPDATE_UI, 105, reinterpret_cast<LPARAM>(&ui));
        return ui.enabled != FALSE;
    };
    const std::wstring pod = L"<POD NAME=\"PODA\" WIDTH=\"8\" COLOR=\"186;186;186\"/>";
    struct Case {
        const char* what;
        std::wstring text;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {"a mask of an odd number of digits", Doc(pod, L"<BUS NAME=\"a\" VALUE=\"F\"/>"),
         L"odd number of digits"},
        {"a pod of no channel", Doc(L"<POD NAME=\"A\" WIDTH=\"0\"/>", L""), L"no channel"},
        {"not XML", L"<VESTREL><PODES>", L"not well-formed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty document is one the view can show. It lifts the refusal of the case before and
        // puts the two-row default table back for the checks below.
        ASSERT_TRUE(vestrel->SetBusInfo(L""));
        ASSERT_TRUE(commitEnabled());
        boxes.clear();
        EXPECT_FALSE(vestrel->SetBusInfo(c.text.c_str()));
        EXPECT_TRUE(boxes.empty()) << "not inside the module's call";
        // The message waits in the event queue and appears only when events are processed.
        QApplication::processEvents();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(L"总线配置: 总线配置无法显示："), std::wstring::npos)
            << platform::WideToUtf8(boxes[0]);
        EXPECT_NE(boxes[0].find(c.reason), std::wstring::npos) << platform::WideToUtf8(boxes[0]);
        EXPECT_EQ(Rows(), 2) << "the table stays as it was";
        std::wstring text = L"untouched";
        EXPECT_FALSE(vestrel->GetBusInfo(&text));
        EXPECT_EQ(text, L"untouched");
        EXPECT_FALSE(commitEnabled());
        Command(105);
        EXPECT_TRUE(module.calls.empty()) << "the stale table is not committed";
    }
    // A document it can show lifts it; so does the user's own import.
    ASSERT_TRUE(vestrel->SetBusInfo(Doc(pod, L"<BUS NAME=\"a\" VALUE=\"0F \"/>").c_str()));
    EXPECT_TRUE(commitEnabled());
    Command(105);
    EXPECT_EQ(module.calls.size(), 1u);
    std::optional<std::wstring> file = Path("a.bus");
    ScopedFileDialogHandler dialogs([&](const FileDialogRequest&) { return file; });
    Command(101);
    EXPECT_FALSE(vestrel->SetBusInfo(L"<VESTREL>"));
    Command(102);
    EXPECT_NE(BusInfo().find(L"VALUE=\"0F \""), std::wstring::npos);
    EXPECT_TRUE(commitEnabled());
    // Lets a message still queued by the refusal reach the prompt handler while that handler
    // exists.
    QApplication::processEvents();
}

TEST_F(BusView, ScreenshotOfTheEditor) {
    ASSERT_TRUE(vestrel->SetBusInfo(L""));
    Command(103);
    // The first right click ticks 7 down to 0, the second clears 3 down to 0, which leaves 4 to 7.
    Click(2, ColumnOf(7), Qt::RightButton);
    Click(2, ColumnOf(3), Qt::RightButton);
    parent.resize(780, 150);
    window->resize(780, 150);
    // The clicks may have scrolled the table; the pixel checks below need the first row and column
    // back in view.
    table->scrollTo(table->model()->index(0, 0));
    QApplication::processEvents();
    fs::create_directories(ORVANE_ARTIFACTS);
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(ORVANE_ARTIFACTS "/vestrel_editor.png")));

    // The picture as the user reads it: a tick in exactly the boxes of the channels each bus
    // holds (MyBus0 0 to 15, MyBus1 0, the new MyBus2 4 to 7 after the two right clicks) ...
    ASSERT_EQ(Rows(), 3);
    // Decides from the pixels whether a tick is drawn: three pixels are cut off on each side to
    // leave the cell's lines out, and more than four dark ones (grey below 80) in the rest count
    // as a tick.
    auto ticked = [&](int row, int channel) {
        const QRect cell = table->visualRect(model()->index(row, ColumnOf(channel)));
        const QRect inner(table->viewport()->mapTo(window, cell.topLeft()) + QPoint(3, 3),
                          cell.size() - QSize(6, 6));
        int dark = 0;
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 80) ++dark;
        return dark > 4;
    };
    for (int row = 0; row < 3; ++row)
        for (int channel = 0; channel < 32; ++channel) {
            const bool holds = row == 0   ? channel < 16
                               : row == 1 ? channel == 0
                                          : channel >= 4 && channel <= 7;
            EXPECT_EQ(ticked(row, channel), holds) << "row " << row << " channel " << channel;
        }
    // ... and each pod's colour above its channels: PODA 0 to 15, PODB 16 to 31.
    QHeaderView* header = table->horizontalHeader();
    // Reads one pixel at the middle of the section, 3 pixels below the header's top, where the
    // pod's colour band is drawn.
    auto podColour = [&](int channel) {
        const int column = ColumnOf(channel);
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        3);
        return QColor(shot.pixel(header->viewport()->mapTo(window, at)));
    };
    for (int channel : {0, 9, 15}) EXPECT_EQ(podColour(channel), QColor(186, 186, 186)) << channel;
    for (int channel : {16, 30, 31}) EXPECT_EQ(podColour(channel), QColor(150, 102, 51)) << channel;
}

}  // namespace
