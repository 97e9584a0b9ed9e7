// The property pane on an offscreen screen with a sheet of every kind: edits made through the
// grid's model and editors reach the sheet's owner as SetProperty calls; refused and empty
// values are not left standing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <map>
#include <memory>

#include "common/propgrid/FileDialog.h"
#include "common/propgrid/PropertiesPane.h"
#include "common/propgrid/QtFileDialog.h"
#include "common/xml/XMLDocument.h"
#include "platform/file_dialog.h"
#include "platform/prompt.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"

using namespace Orvane3;

namespace {

constexpr const wchar_t* kEveryKind =
    L"<SHEET CAPTION=\"全部\">"
    L"<I NAME=\"combox\" CTYPE=\"combox\" OPTIONS=\"甲;乙\" VALUE=\"甲\"/>"
    L"<I NAME=\"edit\" CTYPE=\"edit\" VALUE=\"x\"/>"
    L"<I NAME=\"enum\" CTYPE=\"enum\" OPTIONS=\"a;b;c\" VALUE=\"2\"/>"
    L"<I NAME=\"color\" CTYPE=\"color\" VALUE=\"1;2;3\"/>"
    L"<I NAME=\"font\" CTYPE=\"font\" VALUE=\"宋体;9\"/>"
    L"<I NAME=\"size\" CTYPE=\"size\" VALUE=\"10; 20\"/>"
    L"<I NAME=\"slider\" CTYPE=\"slider\" VALUE=\"5\" MAX=\"10\"/>"
    L"<I NAME=\"bool\" CTYPE=\"bool\" VALUE=\"FALSE\"/>"
    L"<I NAME=\"spin\" CTYPE=\"spin\" VALUE=\"1\" MIN=\"0\" MAX=\"10\" STEP=\"0.5\" UNIT=\"V\"/>"
    L"<I NAME=\"file\" CTYPE=\"file\" VALUE=\"/a.txt\" FILEEXT=\"txt\" FILTER=\"Text|*.txt||\"/>"
    L"<I NAME=\"folder\" CTYPE=\"folder\" VALUE=\"/tmp/\"/>"
    L"<I NAME=\"flags\" CTYPE=\"flags\" OPTIONS=\"r;w;x\" VALUE=\"1\"/>"
    L"<I NAME=\"off\" CTYPE=\"edit\" VALUE=\"k\" ENABLE=\"0\"/>"
    L"<G NAME=\"cat\" CTYPE=\"category\" CAPTION=\"组\"><I NAME=\"inner\" CTYPE=\"edit\"/></G>"
    L"</SHEET>";

// Builds the path in the same form as the sheet does, so it serves both to find an item and to
// compare the path passed to SetProperty.
std::wstring PathOf(const wchar_t* name) {
    return std::wstring(L"/SHEET/I[@NAME=\"") + name + L"\"]";
}

// A sheet's owner that keeps every value it is given in its sheet, even one it refuses (so
// the pane cannot rely on the sheet to take a refused value back).
class FakeSheet final : public IPropertyAccess {
public:
    // An empty text makes an owner without a sheet.
    explicit FakeSheet(const wchar_t* xml) : doc_(L"SHEET"), empty_(*xml == 0) {
        doc_.LoadXml(xml);
    }
    BOOL GetProperties(std::wstring* xml) override {
        // Counted before the result is known, so failed reads count too. Tests compare this count
        // to tell how often the pane read the sheet again.
        ++gets;
        return !empty_ && doc_.GetXml(*xml, 0);
    }
    BOOL SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* error) override {
        // Logged before the refusal is looked up, so refused calls are in the list as well.
        calls.emplace_back(path, value);
        const XmlNodeId id = doc_.FindByPath(path);
        // An id of 0, which BuildPropertySheet uses for the root, is left out along with the
        // invalid one.
        if (id != 0 && id != kInvalidXmlNodeId) doc_.SetAttribute(id, L"VALUE", value);
        // Being in the map is what refuses a path, so an entry with an empty text refuses without
        // giving a reason.
        auto refused = refuse.find(path);
        if (refused == refuse.end()) return TRUE;
        if (error != nullptr) *error = refused->second;
        return FALSE;
    }
    void ClearShown() override { ++cleared; }

    std::vector<std::pair<std::wstring, std::wstring>> calls;
    std::map<std::wstring, std::wstring> refuse;  // path -> error text
    int gets = 0;
    int cleared = 0;

private:
    CXMLDocument doc_;
    bool empty_;
};

// Shows a pane on the sheet of every kind. sheet_ is declared before pane_ and so outlives it, and
// boxes_ comes before the prompt handler that writes to it.
class Pane : public testing::Test {
protected:
    void SetUp() override {
        // Must come first, since Qt needs its application object before a widget is made.
        App();
        pane_ = std::make_unique<CPropertiesPane>();
        pane_->resize(400, 600);
        // The editors opened later are visible only inside a shown pane, and one test looks for a
        // visible button.
        pane_->show();
        // A fatal failure here keeps the test body from running on a pane without a sheet.
        ASSERT_TRUE(pane_->SetPropertyAccess(&sheet_));
    }
    // Destroys the pane while the sheet and the prompt handler still exist.
    void TearDown() override { pane_.reset(); }
    CPropertyGridModel* model() { return pane_->grid()->model(); }
    // The index is looked up on each call, so a test does not carry an old one over a rebuild of
    // the model.
    QModelIndex Value(const wchar_t* name) { return model()->IndexOf(PathOf(name)); }
    QString Shown(const wchar_t* name) {
        return model()->data(Value(name), Qt::DisplayRole).toString();
    }

    FakeSheet sheet_{kEveryKind};
    std::unique_ptr<CPropertiesPane> pane_;
    std::vector<platform::PromptRequest> boxes_;
    // Records each prompt and answers OK at once, so a test can count the boxes and does not wait
    // for a click.
    platform::ScopedPromptHandler prompt_{[this](const platform::PromptRequest& r) {
        boxes_.push_back(r);
        return IDOK;
    }};
};

// Each row sets a value through the model and compares both what the sheet was given and what the
// grid shows. The two can differ: the spin item reports "3.5" but shows "3.5 V", and flags 6,
// which is 2 + 4, shows "w; x".
TEST_F(Pane, EveryKindReportsItsValueText) {
    const struct {
        const wchar_t* name;
        const wchar_t* given;  // through the model's edit role (bool: the check state)
        const wchar_t* reported;
        const wchar_t* shown;
    } cases[] = {
        {L"combox", L" 乙 ", L"乙", L"乙"},
        {L"edit", L"hello  ", L"hello", L"hello"},
        {L"enum", L"0", L"0", L"a"},
        {L"color", L"4;5;6", L"4;5;6", L"4;5;6"},
        {L"font", L"Sans;12;", L"Sans;12;", L"Sans;12;"},
        {L"size", L"30; 40", L"30; 40", L"30; 40"},
        {L"slider", L"7", L"7", L"7"},
        {L"bool", L"", L"TRUE", L""},
        {L"spin", L"3.3", L"3.5", L"3.5 V"},
        {L"file", L"/b.txt", L"/b.txt", L"/b.txt"},
        {L"folder", L"/var/", L"/var/", L"/var/"},
        {L"flags", L"6", L"6", L"w; x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex index = Value(c.name);
        ASSERT_TRUE(index.isValid());
        // Cleared for each row, so the size check below shows that one change makes exactly one
        // call.
        sheet_.calls.clear();
        // A bool item is changed through its check state and shows no text, hence its empty given
        // and shown columns.
        if (std::wstring(c.name) == L"bool") {
            EXPECT_EQ(model()->data(index, Qt::CheckStateRole).toInt(), Qt::Unchecked);
            ASSERT_TRUE(model()->setData(index, Qt::Checked, Qt::CheckStateRole));
        } else {
            ASSERT_TRUE(model()->setData(index, QString::fromStdWString(c.given), Qt::EditRole));
        }
        ASSERT_EQ(sheet_.calls.size(), 1u);
        EXPECT_EQ(sheet_.calls[0].first, PathOf(c.name));
        EXPECT_EQ(sheet_.calls[0].second, c.reported);
        EXPECT_EQ(Shown(c.name).toStdWString(), c.shown);
    }
    // A read-only item takes nothing.
    EXPECT_FALSE(model()->setData(Value(L"off"), QStringLiteral("z"), Qt::EditRole));

    // Collapsing a category reports "0" for it, expanding "1".
    sheet_.calls.clear();
    const QModelIndex category = model()->IndexOf(L"/SHEET/G[@NAME=\"cat\"]", 0);
    // The category has no VALUE and so starts expanded; otherwise the collapse below would change
    // nothing and report nothing.
    ASSERT_TRUE(pane_->grid()->view()->isExpanded(category));
    pane_->grid()->view()->collapse(category);
    pane_->grid()->view()->expand(category);
    // Both calls are expected in this order, and nothing else may have been reported in between.
    EXPECT_EQ(sheet_.calls,
              (std::vector<std::pair<std::wstring, std::wstring>>{
                  {L"/SHEET/G[@NAME=\"cat\"]", L"0"}, {L"/SHEET/G[@NAME=\"cat\"]", L"1"}}));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Pane, EditorsOfTheSpinAndFolderItems) {
    QTreeView* view = pane_->grid()->view();
    // The spin editor's down arrow at the minimum keeps the minimum.
    ASSERT_TRUE(model()->setData(Value(L"spin"), QStringLiteral("0"), Qt::EditRole));
    view->setCurrentIndex(Value(L"spin"));
    view->edit(Value(L"spin"));
    // Lets the view finish opening the editor before its widgets are looked up.
    QApplication::processEvents();
    QList<QToolButton*> arrows = view->viewport()->findChildren<QToolButton*>();
    // Exactly two buttons means that the spin editor is the only one open with buttons.
    ASSERT_EQ(arrows.size(), 2);
    QLineEdit* number = view->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(number, nullptr);
    for (QToolButton* arrow : arrows) {
        // 0 minus the step of 0.5 falls below the minimum and is brought back to 0.
        if (arrow->arrowType() == Qt::DownArrow) arrow->click();
    }
    EXPECT_EQ(number->text(), QStringLiteral("0.0 V"));
    for (QToolButton* arrow : arrows) {
        if (arrow->arrowType() == Qt::UpArrow) arrow->click();
    }
    EXPECT_EQ(number->text(), QStringLiteral("0.5 V"));
    // The editor closes here, so arrows and number must not be used after this point.
    view->setCurrentIndex(Value(L"edit"));  // leaving the editor commits it
    QApplication::processEvents();
    // The unit seen in the editor is not part of the reported value.
    EXPECT_EQ(sheet_.calls.back(),
              (std::pair<std::wstring, std::wstring>{PathOf(L"spin"), L"0.5"}));

    // A folder chosen with the browse button is reported, with a trailing separator.
    std::vector<FileDialogRequest> dialogs;
    // The handler takes the place of a real folder dialog. It writes to dialogs, which is declared
    // first so that it outlives the handler.
    ScopedFileDialogHandler answer{[&](const FileDialogRequest& r) -> std::optional<std::wstring> {
        dialogs.push_back(r);
        return std::wstring(L"/data/logs");
    }};
    view->setCurrentIndex(Value(L"folder"));
    view->edit(Value(L"folder"));
    QApplication::processEvents();
    QToolButton* browse = nullptr;
    for (QToolButton* button : view->viewport()->findChildren<QToolButton*>()) {
        // The text picks the browse button, and the visibility test passes over buttons of an
        // editor that is closed.
        if (button->text() == QStringLiteral("...") && button->isVisible()) browse = button;
    }
    ASSERT_NE(browse, nullptr);
    browse->click();
    QApplication::processEvents();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, FileDialogRequest::Folder);
    EXPECT_EQ(dialogs[0].title, L"Select folder");
    // The handler answered without a trailing separator, so the one expected here was added by the
    // program.
    EXPECT_EQ(sheet_.calls.back(),
              (std::pair<std::wstring, std::wstring>{PathOf(L"folder"), L"/data/logs/"}));
}

// Two refusals in a row, one with a text and one without. FakeSheet stores refused values too, so
// reading the sheet again would bring back "y"; the old value has to come from the pane.
TEST_F(Pane, ARefusedValueShowsItsErrorAndTheOldValueComesBack) {
    sheet_.refuse[PathOf(L"edit")] = L"名称不能重复";
    sheet_.refuse[PathOf(L"enum")] = L"";
    // Remembered because SetUp has already made the pane read the sheet.
    const int gets = sheet_.gets;
    // setData returns true even though the sheet refuses; the refusal shows only in what happens
    // afterwards.
    ASSERT_TRUE(model()->setData(Value(L"edit"), QStringLiteral("y"), Qt::EditRole));
    ASSERT_TRUE(model()->setData(Value(L"enum"), QStringLiteral("1"), Qt::EditRole));
    // The rebuild and the box are expected once pending events have run, not inside setData.
    QApplication::processEvents();
    // One rebuild for both, and one box: the refusal without a text shows none.
    EXPECT_EQ(sheet_.gets, gets + 1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, L"名称不能重复");
    EXPECT_EQ(boxes_[0].buttons(), MB_OK);
    EXPECT_EQ(Shown(L"edit"), QStringLiteral("x"));
    // The enum goes back to index 2, whose text is "c".
    EXPECT_EQ(Shown(L"enum"), QStringLiteral("c"));
    // Values taken meanwhile stay.
    ASSERT_TRUE(model()->setData(Value(L"combox"), QStringLiteral("乙"), Qt::EditRole));
    QApplication::processEvents();
    // Checked after the events have run, so a late rebuild that restored the old value would be
    // caught.
    EXPECT_EQ(Shown(L"combox"), QStringLiteral("乙"));
}

// Three blanks are trimmed to an empty value, which is not passed to SetProperty. The pane reads
// the sheet once more instead, and the field shows "x" again.
TEST_F(Pane, AnEmptyValueIsNotSentAndTheSheetIsShownAgain) {
    const int gets = sheet_.gets;
    ASSERT_TRUE(model()->setData(Value(L"edit"), QStringLiteral("   "), Qt::EditRole));
    QApplication::processEvents();
    EXPECT_TRUE(sheet_.calls.empty());
    EXPECT_EQ(sheet_.gets, gets + 1);
    EXPECT_EQ(Shown(L"edit"), QStringLiteral("x"));
}

// Goes from a good sheet to another good one, then to one that cannot be read, then to none.
TEST_F(Pane, SwitchingSheetsTellsTheOldOneAndBadSheetsLeaveThePaneEmpty) {
    FakeSheet other(L"<R CAPTION=\"r\"><I NAME=\"q\" CTYPE=\"edit\" VALUE=\"1\"/></R>");
    ASSERT_TRUE(pane_->SetPropertyAccess(&other));
    // The sheet being replaced is told once through ClearShown.
    EXPECT_EQ(sheet_.cleared, 1);
    // The one top-level row is the root category R; its item q sits below it.
    EXPECT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(pane_->grid()->view()->isExpanded(model()->index(0, 0)), true);

    // An empty text makes GetProperties return FALSE.
    FakeSheet broken(L"");
    EXPECT_FALSE(pane_->SetPropertyAccess(&broken));
    // The earlier sheet is told even though its replacement could not be shown.
    EXPECT_EQ(other.cleared, 1);
    EXPECT_EQ(model()->rowCount(), 0);
    // Detaches the pane before the test ends. other and broken are local and are destroyed before
    // TearDown destroys the pane, so it must not still point to them.
    EXPECT_TRUE(pane_->SetPropertyAccess(nullptr));
    EXPECT_EQ(pane_->current(), nullptr);
}

}  // namespace

namespace {

// The program's save dialog as a user fills it: the filter chosen in its type list, a name
// typed without an extension, then "save".
struct SaveAnswer {
    // Counted from 0, unlike the position the dialog reports back through chosenFilter.
    int filter;  // the position in the type list
    QString name;
};

// Runs a real save dialog and fills it from a timer. Returns the chosen path, or nullopt if the
// dialog was cancelled, and passes the filter's position out through chosen.
std::optional<std::wstring> SaveThrough(const std::filesystem::path& folder,
                                        const SaveAnswer& answer, int* chosen) {
    App();
    InstallQtFileDialogs();
    FileDialogRequest request;
    request.kind = FileDialogRequest::Save;
    request.defaultExt = L"ovd";
    // The path ends in a file name of its own, which the typed name later replaces.
    request.initialPath = platform::PathToWide(folder / "LA");
    request.filter = L"OV数据文件 (*.ovd)|*.ovd|CSV文件 (*.csv)|*.csv||";
    request.chosenFilter = chosen;
    // Has to be queued before ShowFileDialog, which blocks until the dialog closes. The timer then
    // fires inside the dialog's own event loop, while the locals captured by reference are still
    // alive.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no dialog shown";
            return;
        }
        // These are the object names inside Qt's own dialog, so this works only when Qt draws the
        // dialog and not the platform.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!types || !name) {
            ADD_FAILURE() << "the dialog has no type list or name field";
            // Without this the dialog would stay open and ShowFileDialog would not return.
            dialog->reject();
            return;
        }
        // What a click on an entry of the list signals.
        types->setCurrentIndex(answer.filter);
        // setCurrentIndex alone does not emit the activated signals, which Qt keeps for a choice
        // made by the user, so they are sent by hand.
        emit types->activated(answer.filter);
        emit types->textActivated(types->itemText(answer.filter));
        name->setText(answer.name);
        // accept() is protected in QFileDialog, but as a slot it can still be called by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    return ShowFileDialog(request);
}

// The CSV filter gives "cap3" its extension although the request's default is "ovd". A typed
// extension is kept: "cap5.ovd" stays as it is even with the CSV filter chosen.
TEST(SaveDialog, TheFilterChosenGivesANameWithoutAnExtensionItsKind) {
    testsupport::TempFolder folder;
    struct Case {
        SaveAnswer answer;
        const char* file;
        int chosen;
    };
    // The last number is the filter's position counted from 1, so it is one more than the position
    // in the type list.
    const Case cases[] = {
        {{1, QStringLiteral("cap3")}, "cap3.csv", 2},
        {{0, QStringLiteral("cap4")}, "cap4.ovd", 1},
        {{1, QStringLiteral("cap5.ovd")}, "cap5.ovd", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts at 0, the value for an unknown filter, so a position that is not filled in fails
        // the check below.
        int chosen = 0;
        const auto path = SaveThrough(folder.path(), c.answer, &chosen);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, platform::PathToWide(folder / c.file));
        EXPECT_EQ(chosen, c.chosen);
    }
}

}  // namespace
