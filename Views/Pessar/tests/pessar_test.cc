// The property view of the installed Views/Pessar.so: sheets shown, edits made in the grid's
// own editors reported to the owner with the value each kind reports, and the owner's answers
// (a message, a new sheet, a correction) acted on.
#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QFont>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <functional>

#include "common/IPessar.h"
#include "common/IView.h"
#include "platform/loader.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;

namespace {

// A search condition as the setup view shows it.
const wchar_t* const kSheet =
    L"<FIND NAME=\"FIND\" CAPTION=\"查找条件\" CTYPE=\"category\" VALUE=\"1\">"
    L"<ITEM NAME=\"RELATION\" CAPTION=\"关系\" CTYPE=\"enum\" OPTIONS=\"等于;不等于;大于;小于\" "
    L"VALUE=\"0\" TIP=\"数据与值的关系\"/>"
    L"<ITEM NAME=\"DATA\" CAPTION=\"数据\" CTYPE=\"edit\" VALUE=\"0x55\"/>"
    L"<ITEM NAME=\"ABS\" CAPTION=\"绝对值\" CTYPE=\"bool\" VALUE=\"FALSE\"/>"
    L"<ITEM NAME=\"COUNT\" CAPTION=\"次数\" CTYPE=\"spin\" VALUE=\"2\" MIN=\"1\" MAX=\"10\" "
    L"STEP=\"1\" UNIT=\"次\"/>"
    L"<TIME NAME=\"TIME\" CAPTION=\"时间\" CTYPE=\"category\" VALUE=\"1\">"
    L"<ITEM NAME=\"MIN\" CAPTION=\"最小\" CTYPE=\"edit\" VALUE=\"1us\"/>"
    L"</TIME></FIND>";

const std::wstring kFind = L"/FIND[@NAME=\"FIND\"]";
const std::wstring kRelation = kFind + L"/ITEM[@NAME=\"RELATION\"]";
const std::wstring kData = kFind + L"/ITEM[@NAME=\"DATA\"]";
const std::wstring kAbs = kFind + L"/ITEM[@NAME=\"ABS\"]";
const std::wstring kCount = kFind + L"/ITEM[@NAME=\"COUNT\"]";
const std::wstring kTime = kFind + L"/TIME[@NAME=\"TIME\"]";

struct Owner : IPropertyCallBack {
    std::vector<std::wstring> log;
    std::function<int(const std::wstring&, const std::wstring&, std::wstring*)> answer;
    int OnPropertyChanged(const wchar_t* path, const wchar_t* value, std::wstring* out) override {
        log.push_back(std::wstring(path) + L"=" + value);
        EXPECT_TRUE(out->empty());
        return answer ? answer(path, value, out) : PROPERTY_TAKEN;
    }
};

class PessarView : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        library_ = platform::LoadLibrary(
            (std::filesystem::path(ORVANE_BIN_DIR) / "Views" / "Pessar.so").wstring());
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_NE(create, nullptr);
        view_ = create();
        ASSERT_NE(view_, nullptr);
        top_ = std::make_unique<QWidget>();
        top_->resize(300, 320);
        window_ = view_->Create(top_.get());
        ASSERT_NE(window_, nullptr);
        window_->resize(top_->size());
        top_->show();
        const wchar_t* name = kPessarInterfaceName;
        void* found = nullptr;
        EXPECT_EQ(view_->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                                 reinterpret_cast<LPARAM>(&found)),
                  kEventNotHandled);
        sheet_ = static_cast<IPessar*>(found);
        ASSERT_NE(sheet_, nullptr);
        tree_ = window_->findChild<QTreeView*>(QStringLiteral("PropertyGridView"));
        ASSERT_NE(tree_, nullptr);
        boxes_.emplace([this](const platform::PromptRequest& r) {
            messages_.push_back(r.text);
            return IDOK;
        });
    }
    void TearDown() override {
        if (view_ != nullptr) view_->Release();
    }
    // The value cell of the row whose caption is `caption` (searched through the tree).
    QModelIndex Value(const QString& caption, const QModelIndex& parent = {}) {
        QAbstractItemModel* model = tree_->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex name = model->index(row, 0, parent);
            if (name.data().toString() == caption) return model->index(row, 1, parent);
            const QModelIndex below = Value(caption, name);
            if (below.isValid()) return below;
        }
        return {};
    }
    QString Shown(const QString& caption) { return Value(caption).data().toString(); }
    // Opens the item's editor, lets `change` work on it and commits it, as the user does.
    template <class Editor>
    void Edit(const QString& caption, const std::function<void(Editor*)>& change) {
        const QModelIndex index = Value(caption);
        ASSERT_TRUE(index.isValid()) << caption.toStdString();
        tree_->setCurrentIndex(index);
        tree_->edit(index);
        auto* editor = qobject_cast<Editor*>(tree_->indexWidget(index));
        ASSERT_NE(editor, nullptr) << caption.toStdString();
        change(editor);
        QAbstractItemDelegate* delegate = tree_->itemDelegateForIndex(index);
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor);
        QApplication::processEvents();
    }
    void TypeInto(const QString& caption, const QString& text) {
        Edit<QLineEdit>(caption, [&](QLineEdit* e) { e->setText(text); });
    }
    void Save(const char* name) {
        QDir().mkpath(QStringLiteral(VIEW_ARTIFACTS));
        top_->grab().save(QStringLiteral(VIEW_ARTIFACTS "/") + QLatin1String(name));
    }

    platform::Library library_;
    IView* view_ = nullptr;
    std::unique_ptr<QWidget> top_;
    QWidget* window_ = nullptr;
    IPessar* sheet_ = nullptr;
    QTreeView* tree_ = nullptr;
    Owner owner_;
    std::vector<std::wstring> messages_;
    std::optional<platform::ScopedPromptHandler> boxes_;
};

TEST_F(PessarView, InfoQueriesAndTheSheetsItTakes) {
    ViewInfo info;
    ASSERT_TRUE(view_->GetInfo(&info));
    EXPECT_EQ(platform::FormatGuid(info.guid), kPessarViewGuid);
    EXPECT_EQ(std::wstring(info.name), L"总线配置");
    ASSERT_NE(info.icon, nullptr);
    EXPECT_EQ(info.icon->size(), QSize(48, 48));
    EXPECT_EQ(info.commandBarXml, nullptr);
    const wchar_t* other = L"IOVGorlan";
    void* untouched = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(view_->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&other),
                             reinterpret_cast<LPARAM>(&untouched)),
              kEventNotHandled);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1));
    EXPECT_TRUE(sheet_->Reserved1());
    EXPECT_TRUE(sheet_->OnMessage(0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(sheet_->SetCallBack(nullptr));

    ASSERT_TRUE(sheet_->SetData(kSheet));
    EXPECT_EQ(Shown(QStringLiteral("关系")), QStringLiteral("等于"));
    EXPECT_EQ(Shown(QStringLiteral("次数")), QStringLiteral("2 次"));
    Save("pessar_sheet.png");
    // A text that does not parse leaves an empty grid.
    EXPECT_FALSE(sheet_->SetData(L"<FIND NAME=\"FIND\"><ITEM"));
    EXPECT_EQ(tree_->model()->rowCount(), 0);
    EXPECT_FALSE(sheet_->SetData(L""));
    EXPECT_FALSE(sheet_->SetData(nullptr));
    // Without an owner an edit stays in the grid and goes to nobody.
    ASSERT_TRUE(sheet_->SetData(kSheet));
    TypeInto(QStringLiteral("数据"), QStringLiteral("0x66"));
    EXPECT_EQ(Shown(QStringLiteral("数据")), QStringLiteral("0x66"));
    tree_->collapse(tree_->model()->index(0, 0));
    EXPECT_TRUE(owner_.log.empty());
}

TEST_F(PessarView, EachKindReportsItsValueAndCategoriesTheirState) {
    ASSERT_TRUE(sheet_->SetCallBack(&owner_));
    ASSERT_TRUE(sheet_->SetData(kSheet));
    Edit<QComboBox>(QStringLiteral("关系"), [](QComboBox* c) { c->setCurrentIndex(2); });
    TypeInto(QStringLiteral("数据"), QStringLiteral("  0xAA "));
    tree_->model()->setData(Value(QStringLiteral("绝对值")), Qt::Checked, Qt::CheckStateRole);
    Edit<QWidget>(QStringLiteral("次数"), [](QWidget* spin) {
        spin->findChild<QLineEdit*>()->setText(QStringLiteral("7 次"));
    });
    const QModelIndex time = Value(QStringLiteral("时间")).siblingAtColumn(0);
    tree_->collapse(time);
    tree_->expand(time);
    EXPECT_EQ(owner_.log, (std::vector<std::wstring>{
                              kRelation + L"=2",  // the option's number, not its caption
                              kData + L"=0xAA",
                              kAbs + L"=TRUE",
                              kCount + L"=7",
                              kTime + L"=0",
                              kTime + L"=1",
                          }));
    EXPECT_TRUE(messages_.empty());
}

// Changed values are marked in bold while the sheet is the one the owner gave, also when the
// owner answers an edit with a rebuilt sheet; a sheet the owner gives afresh starts unmarked.
TEST_F(PessarView, ChangedValuesAreMarked) {
    ASSERT_TRUE(sheet_->SetCallBack(&owner_));
    ASSERT_TRUE(sheet_->SetData(kSheet));
    auto bold = [&](const QString& caption) {
        const QVariant font = Value(caption).data(Qt::FontRole);
        return font.isValid() && font.value<QFont>().bold();
    };
    EXPECT_FALSE(bold(QStringLiteral("数据")));
    TypeInto(QStringLiteral("数据"), QStringLiteral("0x66"));
    EXPECT_TRUE(bold(QStringLiteral("数据")));
    EXPECT_FALSE(bold(QStringLiteral("关系")));
    Save("pessar_changed.png");
    // The owner's rebuilt sheet keeps the mark of the value changed before.
    owner_.answer = [](const std::wstring&, const std::wstring&, std::wstring* out) {
        const std::wstring was = L"VALUE=\"0x55\"";
        *out = std::wstring(kSheet);
        const size_t at = out->find(was);
        if (at != std::wstring::npos) out->replace(at, was.size(), L"VALUE=\"0x66\"");
        return PROPERTY_NEW_SHEET;
    };
    TypeInto(QStringLiteral("最小"), QStringLiteral("2us"));
    EXPECT_TRUE(bold(QStringLiteral("数据")));
    ASSERT_TRUE(sheet_->SetData(kSheet));
    EXPECT_FALSE(bold(QStringLiteral("数据")));
}

TEST_F(PessarView, TheOwnersAnswersAreActedOn) {
    ASSERT_TRUE(sheet_->SetCallBack(&owner_));
    ASSERT_TRUE(sheet_->SetData(kSheet));
    // 0 with a text: the text in a message box; the grid stays as the user left it.
    owner_.answer = [](const std::wstring&, const std::wstring&, std::wstring* out) {
        *out = L"数据格式不正确";
        return PROPERTY_SHOW_MESSAGE;
    };
    TypeInto(QStringLiteral("数据"), QStringLiteral("xyz"));
    EXPECT_EQ(messages_, (std::vector<std::wstring>{L"数据格式不正确"}));
    EXPECT_EQ(Shown(QStringLiteral("数据")), QStringLiteral("xyz"));
    // 0 without a text: nothing shown.
    owner_.answer = [](const std::wstring&, const std::wstring&, std::wstring*) {
        return PROPERTY_SHOW_MESSAGE;
    };
    TypeInto(QStringLiteral("数据"), QStringLiteral("xy"));
    EXPECT_EQ(messages_.size(), 1u);

    // 2 with a sheet: the grid shows it at once.
    owner_.answer = [](const std::wstring&, const std::wstring&, std::wstring* out) {
        *out =
            L"<FIND NAME=\"FIND\" CAPTION=\"趋势\" CTYPE=\"category\" VALUE=\"1\">"
            L"<ITEM NAME=\"DATA_MIN\" CAPTION=\"最小值\" CTYPE=\"edit\" VALUE=\"3\"/></FIND>";
        return PROPERTY_NEW_SHEET;
    };
    Edit<QComboBox>(QStringLiteral("关系"), [](QComboBox* c) { c->setCurrentIndex(1); });
    EXPECT_EQ(Shown(QStringLiteral("最小值")), QStringLiteral("3"));
    EXPECT_FALSE(Value(QStringLiteral("关系")).isValid());
    // 2 with a text that does not parse: an empty grid, nothing worse.
    owner_.answer = [](const std::wstring&, const std::wstring&, std::wstring* out) {
        *out = L"<FIND";
        return PROPERTY_NEW_SHEET;
    };
    TypeInto(QStringLiteral("最小值"), QStringLiteral("4"));
    EXPECT_EQ(tree_->model()->rowCount(), 0);

    // A value the owner refuses and corrects: it sends the corrected sheet from inside its
    // answer and says why; the refused value gives way to the corrected one.
    ASSERT_TRUE(sheet_->SetData(kSheet));
    owner_.answer = [this](const std::wstring& path, const std::wstring&, std::wstring* out) {
        if (path == kData) {
            EXPECT_TRUE(sheet_->SetData(kSheet));
            *out = L"数据格式不正确";
        }
        return PROPERTY_SHOW_MESSAGE;
    };
    TypeInto(QStringLiteral("数据"), QStringLiteral("0xZZ"));
    EXPECT_EQ(owner_.log.back(), kData + L"=0xZZ");
    EXPECT_EQ(Shown(QStringLiteral("数据")), QStringLiteral("0x55"));
    EXPECT_EQ(messages_.back(), L"数据格式不正确");
    Save("pessar_corrected.png");
}

}  // namespace
