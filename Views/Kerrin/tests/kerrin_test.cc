// The setup view of the installed Views/Kerrin.so, offscreen, with the list and property views
// it loads beside it: edits made in the property grid are corrected as they are made (bounds
// put in order, "5" read as "5s", an unreadable time "0s"), a data list drops what does not
// read ("1;x;3"), a custom search lists its conditions; the condition taken with OK is what
// the real finder searches a data set of the real data manager for.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>

#include "DataProcess/tests/ProcessorTestSupport.h"
#include "common/FindCondition.h"
#include "common/IFinder.h"
#include "common/ISetupView.h"
#include "common/IView.h"
#include "common/MainFrameHost.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;

namespace {

using proctest::DataSet;
using proctest::MakeSource;

// The host side of the view: the requests it sends.
struct Publisher final : IEventPublisher {
    // Codes in the order the view sent them. They pile up over a test, so they are cleared before
    // a click whose requests are to be checked.
    std::vector<int> requests;
    int Publish(IEventHandler*, int, WPARAM, LPARAM) override { return kEventNotHandled; }
    void SendToHost(IEventHandler*, int code, WPARAM, LPARAM) override {
        requests.push_back(code);
    }
};

// Turns what the finder reports, in seconds, back into sample numbers: at a frequency of 10 a hit
// from 1.0 to 2.0 is kept as {10, 20}. Rounding rather than truncating matters, since a product
// such as 29.9999999 must give 30 and not 29.
struct Recorder final : IFindCallBack {
    double frequency = 1;
    std::vector<std::pair<int64_t, int64_t>> found;
    BOOL OnFound(uint32_t, double begin, double end) override {
        found.emplace_back(std::llround(begin * frequency), std::llround(end * frequency));
        return TRUE;
    }
    BOOL OnFoundText(const wchar_t*) override { return TRUE; }
};

// The real finder over a data set at `frequency`, searching once for the condition.
std::vector<std::pair<int64_t, int64_t>> Search(const DataSet& set, double frequency,
                                                const std::wstring& condition) {
    // Declared before the finder is created and still in scope when it is released, so the library
    // handle outlives the object made from it.
    platform::Library library = platform::LoadLibrary(kLogicFinderLibrary);
    auto create = library.GetExportAs<CreateFinderConditionFunc>(kCreateFinderConditionExport);
    // ASSERT_NE returns without a value and cannot be used in a function that returns a vector,
    // hence the expectation followed by a plain return.
    EXPECT_NE(create, nullptr);
    if (!create) return {};
    IFinderCondition* finder = create();
    Recorder recorder;
    recorder.frequency = frequency;
    // The finder gets the address of a local, so the recorder has to stay in place until the
    // finder is released below.
    finder->SetCallBack(&recorder, 0);
    finder->SetSource(set.id);
    EXPECT_TRUE(finder->SetCondition(condition.c_str()));
    EXPECT_TRUE(finder->IsReady()) << platform::WideToUtf8(condition);
    finder->Start(0);
    // A limit far past the data: the two sets searched here end at 11 and 30 seconds, so a single
    // call covers them whole.
    double t = 1e9;
    finder->SearchTo(&t);
    finder->Release();
    return recorder.found;
}

// Describes the bus for MakeSource. The frequency given here as text must agree with the number
// passed to Search, which multiplies by it to get sample numbers: L"10" goes with 10.
std::wstring Info(const wchar_t* frequency) {
    return std::wstring(L"<BUSINFO DATATYPE=\"LOGIC\" TIME=\"64\" DATA=\"8\" FREQUENCY=\"") +
           frequency + L"\"/>";
}

class KerrinView : public ::testing::Test {
protected:
    // The order counts. Widgets need the application object first, and the library is named by a
    // relative path, so the program folder is set before loading it. The checks that later lines
    // depend on are ASSERTs, which stop the set-up before a null pointer is used.
    void SetUp() override {
        App();
        platform::SetProgramDir(ORVANE_BIN_DIR);
        library_ = platform::LoadLibrary(L"Views/Kerrin.dll");
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_NE(create, nullptr);
        view_ = create();
        ASSERT_NE(view_, nullptr);
        // Set before Create, so the view has someone to send requests to from the moment its
        // window exists.
        view_->m_pEventPublisher = &publisher_;
        ViewInfo info;
        ASSERT_TRUE(view_->GetInfo(&info));
        EXPECT_STREQ(info.name, L"配置");
        top_ = std::make_unique<QWidget>();
        top_->resize(650, 400);
        window_ = view_->Create(top_.get());
        ASSERT_NE(window_, nullptr);
        window_->resize(650, 400);
        top_->show();
        // The query passes the address of a name pointer and the address of the result pointer.
        // The view answers by filling the result while still returning kEventNotHandled, so only
        // the pointer tells whether the interface was found.
        const wchar_t* name = kSetupViewInterfaceName;
        void* found = nullptr;
        EXPECT_EQ(view_->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                                 reinterpret_cast<LPARAM>(&found)),
                  kEventNotHandled);
        // Right only because the view stores an ISetupView pointer: a void pointer carries no
        // type, and the address of another base of the same object could differ.
        setup_ = static_cast<ISetupView*>(found);
        ASSERT_NE(setup_, nullptr);
        grid_ = window_->findChild<QTreeView*>(QStringLiteral("PropertyGridView"));
        ASSERT_NE(grid_, nullptr) << "the property view is loaded beside it";
        ASSERT_NE(Button("tbBtOK"), nullptr) << "the list view is loaded beside it";
    }
    // Runs even when SetUp stopped at a failed ASSERT, hence the null check. The view is released
    // while its window still exists; deleting the top widget then takes any child windows that are
    // left.
    void TearDown() override {
        if (view_) view_->Release();
        top_.reset();
    }

    // Looks for the common base class, so push buttons and tool buttons are both found. An unknown
    // name gives null.
    QAbstractButton* Button(const char* name) {
        return window_->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    // The value cell of the grid row with the caption.
    QModelIndex Value(const QString& caption) {
        QAbstractItemModel* m = grid_->model();
        // Searches depth first and stops at the first row with the caption. It is a std::function
        // because the lambda calls itself. Children hang under column 0, so the name index is also
        // the parent for the next level, while the result is column 1 of the same row.
        std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) {
            for (int r = 0; r < m->rowCount(parent); ++r) {
                const QModelIndex name = m->index(r, 0, parent);
                if (name.data().toString() == caption) return m->index(r, 1, parent);
                const QModelIndex inner = find(name);
                if (inner.isValid()) return inner;
            }
            return QModelIndex();
        };
        return find(QModelIndex());
    }
    // Writes through the model as a cell editor would, then lets queued events run, so that
    // corrections made in answer to the edit are done before the test reads the grid. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    void Edit(const QString& caption, const QString& text) {
        const QModelIndex index = Value(caption);
        ASSERT_TRUE(index.isValid()) << caption.toStdString();
        ASSERT_TRUE(grid_->model()->setData(index, text, Qt::EditRole)) << caption.toStdString();
        QApplication::processEvents();
    }
    QString Shown(const QString& caption) { return Value(caption).data().toString(); }
    // OK: the dialog is asked to close, and the condition taken.
    FindDocument Ok() {
        // Cleared first, so the comparison below proves that this one click sent exactly one
        // request, the one to close.
        publisher_.requests.clear();
        Button("tbBtOK")->click();
        EXPECT_EQ(publisher_.requests, std::vector<int>{VIEW_REQ_CLOSE_DIALOG});
        std::wstring text;
        EXPECT_TRUE(setup_->GetCondition(&text));
        FindDocument doc;
        std::wstring error;
        EXPECT_TRUE(ReadFindDocument(text, doc, error)) << platform::WideToUtf8(text);
        // Kept as the raw text, because Search needs it in the finder's own form and later checks
        // compare it character by character.
        condition_ = text;
        return doc;
    }
    // Saves a picture of the window for a person to look at; no check compares it. Pending events
    // run first so that the picture shows the latest state.
    void Shot(const char* file) {
        QApplication::processEvents();
        QDir().mkpath(QStringLiteral(VIEW_ARTIFACTS));
        window_->grab().save(QStringLiteral(VIEW_ARTIFACTS "/") + QString::fromLatin1(file));
    }

    // Declared first and so destroyed last, after the members that refer to objects made by its
    // code.
    platform::Library library_;
    Publisher publisher_;
    IView* view_ = nullptr;
    ISetupView* setup_ = nullptr;
    std::unique_ptr<QWidget> top_;
    QWidget* window_ = nullptr;
    QTreeView* grid_ = nullptr;
    // The text last taken by Ok(), empty until then.
    std::wstring condition_;
};

TEST_F(KerrinView, CorrectsEditsAndTheFinderSearchesForWhatOkTook) {
    FindDocument start;
    // The fields are the data comparison with its two values, then the time comparison with its
    // two values. Both comparisons here take a range, and all four bounds start empty.
    start.conditions = {FindConditionText{7, L"", L"", 3, L"", L""}};  // IN, IN
    ASSERT_TRUE(setup_->SetCondition(WriteFindDocument(start).c_str()));
    struct Step {
        const char* caption;
        const char* entered;
        const char* field;  // the field whose shown text is checked
        const char* shown;
    };
    // The steps build on one another. Data: 10 is entered as minimum, then 5 as maximum, which
    // gives 5 to 10. Time: "5" becomes "5s" as minimum, then "abc" becomes "0s" as maximum, which
    // is below 5s, so the two change places. That is why the field checked is not always the one
    // edited.
    const Step steps[] = {
        {"最小数据", "10", "最小数据", "10"},
        {"最大数据", "5", "最小数据", "5"},  // swapped bounds put in order
        {"最小时间", "5", "最小时间", "5s"},   // a bare number gains its unit
        {"最大时间", "abc", "最小时间", "0s"},  // unreadable: "0s", then put in order
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.caption);
        Edit(QString::fromUtf8(s.caption), QString::fromUtf8(s.entered));
        EXPECT_EQ(Shown(QString::fromUtf8(s.field)), QString::fromUtf8(s.shown));
    }
    // The other halves of the two swaps: the larger value has moved to the maximum instead of
    // being lost.
    EXPECT_EQ(Shown(QStringLiteral("最大数据")), QStringLiteral("10"));
    EXPECT_EQ(Shown(QStringLiteral("最大时间")), QStringLiteral("5s"));
    Shot("kerrin_condition.png");

    const FindDocument doc = Ok();
    EXPECT_EQ(doc.kind, FindKind::Data);
    ASSERT_EQ(doc.conditions.size(), 1u);
    EXPECT_EQ(doc.conditions[0].dataMin, L"5");
    EXPECT_EQ(doc.conditions[0].dataMax, L"10");
    EXPECT_EQ(doc.conditions[0].timeMin, L"0s");
    EXPECT_EQ(doc.conditions[0].timeMax, L"5s");
    // Runs of one second at 10 samples per second; the values 7 and 9 lie in [5, 10], the run
    // of 8 lasts six seconds, longer than five.
    DataSet set = MakeSource(1, 1,
                             {{0, 10, 1}, {10, 20, 7}, {20, 30, 12}, {30, 40, 9}, {40, 100, 8},
                              {100, 110, 3}},
                             Info(L"10"));
    // The values 1, 3 and 12 lie outside 5 to 10, which leaves the runs of 7 and 9. Each end is
    // the sample just after the run, the form in which the runs were given.
    EXPECT_EQ(Search(set, 10, condition_),
              (std::vector<std::pair<int64_t, int64_t>>{{10, 20}, {30, 40}}));
}

TEST_F(KerrinView, ADataListDropsWhatDoesNotReadAndCancelKeepsTheCondition) {
    auto* kinds = window_->findChild<QComboBox*>(QStringLiteral("tbCbFindType_wnd"));
    auto* list = window_->findChild<QLineEdit*>(QStringLiteral("tbDataList_wnd"));
    ASSERT_TRUE(kinds && list);
    EXPECT_FALSE(list->isEnabled()) << "only a data list search uses it";
    // The signal is emitted by hand because QComboBox sends activated only for a choice made by
    // the user, not for an index set in code.
    emit kinds->activated(1);  // "数据队列"
    QApplication::processEvents();
    EXPECT_TRUE(list->isEnabled());
    list->setText(QStringLiteral("1;x;3"));
    // Setting the text does not end an edit; the focus leaving the field does. Nothing takes the
    // focus here, so the event is sent directly.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(list, &out);
    QApplication::processEvents();
    EXPECT_EQ(list->text(), QStringLiteral("1;3;"));
    const FindDocument doc = Ok();
    EXPECT_EQ(doc.kind, FindKind::DataList);
    EXPECT_EQ(doc.dataList, L"1;3;");
    // Each value of the list has become a condition of its own, in list order.
    ASSERT_EQ(doc.conditions.size(), 2u);
    EXPECT_EQ(doc.conditions[0].dataMin, L"1");
    EXPECT_EQ(doc.conditions[1].dataMin, L"3");
    DataSet set = MakeSource(1, 1, {{0, 5, 1}, {5, 10, 3}, {10, 15, 1}, {15, 20, 1}, {20, 25, 3},
                                    {25, 30, 0}},
                             Info(L"1"));
    // The values must follow each other run by run. The 1 at 0 and the 3 at 5 match as 0 to 10.
    // The 1 at 10 is followed by another 1, so the search starts again from the run at 15, which
    // with the 3 at 20 gives 15 to 25.
    EXPECT_EQ(Search(set, 1, condition_),
              (std::vector<std::pair<int64_t, int64_t>>{{0, 10}, {15, 25}}));

    // Cancel closes the dialog and leaves the condition as OK took it.
    emit kinds->activated(2);  // "数据趋势"
    publisher_.requests.clear();
    Button("tbBtCancel")->click();
    EXPECT_EQ(publisher_.requests, std::vector<int>{VIEW_REQ_CLOSE_DIALOG});
    // The search kind was changed just before Cancel, so an unchanged text shows that the change
    // did not reach the condition handed out.
    std::wstring text;
    setup_->GetCondition(&text);
    EXPECT_EQ(text, condition_);
}

TEST_F(KerrinView, ACustomSearchListsItsConditionsAndKeepsTheLastOne) {
    FindDocument custom;
    custom.kind = FindKind::Custom;
    // Three comparisons with different numbers of values. The second reads "DATA = 5" and "TIME >=
    // 2us" in the table and leaves its second values empty; the third uses both values of each
    // pair.
    custom.conditions = {FindConditionText{3, L"0", L"", 0, L"", L""},
                         FindConditionText{1, L"5", L"", 1, L"2us", L""},
                         FindConditionText{7, L"1", L"4", 3, L"1us", L"2us"}};
    ASSERT_TRUE(setup_->SetCondition(WriteFindDocument(custom).c_str()));
    auto* table = window_->findChild<QTableView*>(QStringLiteral("ListTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->rowCount(), 3);
    // Ids count from zero, so the third row shows 2.
    EXPECT_EQ(table->model()->index(2, 1).data().toString(), QStringLiteral("2"));  // its id
    EXPECT_EQ(table->model()->index(1, 2).data().toString(), QStringLiteral("DATA = 5"));
    EXPECT_EQ(table->model()->index(1, 3).data().toString(), QStringLiteral("TIME >= 2us"));
    EXPECT_EQ(table->model()->index(2, 2).data().toString(), QStringLiteral("1<=DATA <= 4"));
    EXPECT_TRUE(Button("tbBtAdd")->isEnabled());
    EXPECT_TRUE(Button("tbBtDelete")->isEnabled());
    // The grid opens on the first condition, and its top caption carries that condition's number.
    const QModelIndex caption = grid_->model()->index(0, 0);
    EXPECT_EQ(caption.data().toString(), QStringLiteral("查找0信息"));
    Shot("kerrin_custom.png");

    // Deleting down to one condition, then once more: the last one stays.
    for (int i = 0; i < 3; ++i) {
        // The row is selected anew before every click, so the test does not depend on what a
        // deletion leaves selected. Three rows and three clicks go 3, 2, 1 and then stay at 1.
        table->selectRow(0);
        QApplication::processEvents();
        Button("tbBtDelete")->click();
        QApplication::processEvents();
    }
    EXPECT_EQ(table->model()->rowCount(), 1);
    const FindDocument doc = Ok();
    ASSERT_EQ(doc.conditions.size(), 1u);
    // The first row was deleted each time, so the survivor is the condition given third, with the
    // bounds 1 and 4.
    EXPECT_EQ(doc.conditions[0].dataMin, L"1");
    EXPECT_EQ(doc.conditions[0].dataMax, L"4");
}

// OK and apply refuse what the finder could not search for, with the reason, and leave the
// dialog open with the conditions as the user left them; the condition handed out stays.
TEST_F(KerrinView, OkRefusesAValueLeftEmptyAndKeepsWhatTheUserEntered) {
    std::vector<std::wstring> prompts;
    // Answers prompts in place of a message box, which would wait for a click that never comes. It
    // is declared after the list it fills, so it is gone before that list is.
    platform::ScopedPromptHandler answer([&](const platform::PromptRequest& r) {
        prompts.push_back(r.text);
        return IDOK;
    });
    FindDocument start;
    start.conditions = {FindConditionText{1, L"5", L"", 1, L"2us", L""}};
    // The exact text handed in, against which each refusal is compared.
    const std::wstring given = WriteFindDocument(start);
    ASSERT_TRUE(setup_->SetCondition(given.c_str()));
    // Reads the condition through the interface without pressing a button, so looking at it
    // changes nothing in the dialog.
    auto handedOut = [&] {
        std::wstring text;
        setup_->GetCondition(&text);
        return text;
    };
    struct Case {
        const char* what;
        const char* caption;  // the field the user empties
        const char* entered;
        const wchar_t* reason;
    };
    // The reason is searched for inside the prompt, so it may be just a part of the text; the
    // first case also covers the words that introduce it. "12x" is not cut down to 12 but emptied,
    // and so ends in the same refusal as an empty value.
    const Case cases[] = {
        {"a value left empty", "比较数据", "", L"查找条件有误：数据为空"},
        {"an unreadable value, emptied as it is entered", "比较数据", "12x", L"数据为空"},
        {"a time left empty", "比较时间", "", L"时间为空"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets both fields again, since the case before left one of them empty.
        ASSERT_TRUE(setup_->SetCondition(given.c_str()));
        Edit(QString::fromUtf8(c.caption), QString::fromUtf8(c.entered));
        // Both buttons are pressed on the same empty field. The second refusal thus also shows
        // that the first neither repaired the field nor let the condition through.
        for (const char* button : {"tbBtOK", "tbBtUsed"}) {
            prompts.clear();
            publisher_.requests.clear();
            Button(button)->click();
            EXPECT_TRUE(publisher_.requests.empty()) << button << ": the dialog stays open";
            ASSERT_EQ(prompts.size(), 1u) << button;
            EXPECT_NE(prompts[0].find(c.reason), std::wstring::npos)
                << platform::WideToUtf8(prompts[0]);
            EXPECT_EQ(handedOut(), given) << button;
        }
        // The refusals must not put the old value back: the field stays empty although the
        // condition handed out still holds one.
        EXPECT_EQ(Shown(QString::fromUtf8(c.caption)), QString()) << "as the user left it";
    }
    // The last case left the time empty, and setting both fields makes the condition complete, so
    // OK now goes through without a prompt.
    Edit(QStringLiteral("比较数据"), QStringLiteral("7"));
    Edit(QStringLiteral("比较时间"), QStringLiteral("3us"));
    prompts.clear();
    const FindDocument doc = Ok();
    EXPECT_TRUE(prompts.empty());
    ASSERT_EQ(doc.conditions.size(), 1u);
    EXPECT_EQ(doc.conditions[0].dataMin, L"7");

    // A data list of which nothing reads, a trend without its value.
    auto* kinds = window_->findChild<QComboBox*>(QStringLiteral("tbCbFindType_wnd"));
    auto* list = window_->findChild<QLineEdit*>(QStringLiteral("tbDataList_wnd"));
    ASSERT_TRUE(kinds && list);
    emit kinds->activated(1);
    // Neither part is a number, so no value is left to search for and OK must refuse.
    list->setText(QStringLiteral("x;y"));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(list, &out);
    QApplication::processEvents();
    prompts.clear();
    Button("tbBtOK")->click();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find(L"数据队列中没有可以查找的数据"), std::wstring::npos);
    // No trend value has been entered in this test, so choosing the kind and pressing OK is enough
    // to be refused.
    emit kinds->activated(2);
    QApplication::processEvents();
    prompts.clear();
    Button("tbBtOK")->click();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find(L"趋势数据为空"), std::wstring::npos);
    // Two refused searches of other kinds later, the text is still the one the last successful OK
    // took, with 7 and 3us.
    EXPECT_EQ(handedOut(), condition_);
}

}  // namespace
