// The bus assignment view plug-in (Views/Vestrel.so): the table of buses and channels that a
// logic analyzer or bus-split module hands its VESTREL document to, with the commands export,
// import, add, delete and commit.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <set>

#include "Views/Vestrel/BusTable.h"
#include "common/IVestrel.h"
#include "common/IView.h"
#include "common/Resource.h"
#include "common/pictures/Pictures.h"
#include "common/propgrid/FileDialog.h"
#include "platform/guid.h"
#include "platform/prompt.h"

// One object is both the host's view and the module's document interface: a module gets IVestrel
// through the query event, hands text in with SetBusInfo and takes it back with GetBusInfo. The
// text is parsed into an assignment held by the model, which belongs to the view object and not to
// the window, so documents can come and go before Create. The paths that read or change the table
// first end an edit in progress, so typed text is not missed. The refused_ flag links them: a text
// that cannot be parsed sets it, and a good document or an import clears it.
#define VESTREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace vestrel {

using namespace Orvane3;

namespace {

constexpr const wchar_t* kGuid = L"{8C05020D-F295-4BD1-AA21-640BA74C7DD0}";
constexpr const wchar_t* kName = L"总线配置";
constexpr uint16_t kCommandBarResource = 6003;

// The values must equal the Id attributes in the command bar XML below. Export to delete must also
// stay consecutive, because the UI update tests them as one range.
enum Command : UINT {
    kExport = 101,
    kImport = 102,
    kAdd = 103,
    kDelete = 104,
    kCommit = 105,
};

constexpr const wchar_t* kFilter = L"总线配置文件 (*.bus)|*.bus||";

ORVANE_HTML_RESOURCE(
    kCommandBarResource,
    "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
    "<Settings CompactMode=\"1\"><CommandBars><CommandBars>"
    "<CommandBar Class=\"CXTPRibbonBar\"><Tabs><Tab Caption=\"总线配置\" Id=\"0\"><Groups>"
    "<Group Id=\"100\" Caption=\"文件\"><Controls>"
    "<Control Class=\"CXTPControlButton\" Id=\"101\" Icon=\"1\" Caption=\"导出\" "
    "TooltipText=\"总线配置信息另存为\" ToolBar=\"1\"/>"
    "<Control Class=\"CXTPControlButton\" Id=\"102\" Icon=\"0\" Caption=\"导入\" "
    "TooltipText=\"打开已经保存的总线配置信息\" ToolBar=\"1\"/>"
    "</Controls></Group>"
    "<Group Id=\"200\" Caption=\"缩放\"><Controls>"
    "<Control Class=\"CXTPControlButton\" Id=\"103\" Icon=\"2\" Caption=\"增加\" "
    "TooltipText=\"增加一条总线\" ToolBar=\"1\"/>"
    "<Control Class=\"CXTPControlButton\" Id=\"104\" Icon=\"3\" Caption=\"删除\" "
    "TooltipText=\"删除一条总线\" ToolBar=\"1\"/>"
    "</Controls></Group>"
    "<Group Id=\"300\" Caption=\"位置\"><Controls>"
    "<Control Class=\"CXTPControlButton\" Id=\"105\" Icon=\"4\" Caption=\"提交\" "
    "TooltipText=\"提交已经修改的信息\" OnOK=\"1\" ToolBar=\"1\"/>"
    "</Controls></Group>"
    "</Groups></Tab></Tabs></CommandBar></CommandBars></CommandBars></Settings>");

// The table window.
class CContainerWnd final : public QWidget {
public:
    CContainerWnd(BusTableModel* model, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("Vestrel"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        table_ = new BusTable(this);
        table_->setObjectName(QStringLiteral("BusTable"));
        table_->setModel(model);
        layout->addWidget(table_);
        // Has to follow setModel, since the widths are set by the model's column count.
        ApplyColumns();
        // A reset can bring another number of channels. Connecting after setModel lets the view's
        // own reset handling run first, as Qt calls slots in the order they were connected. The
        // window as context ends the connection with it, which matters because the model can
        // outlive the window.
        QObject::connect(model, &QAbstractItemModel::modelReset, this, [this] { ApplyColumns(); });
    }
    BusTable* table() const { return table_; }

private:
    // Runs again after each reset, so widths the user dragged go back to these. With 32 channels
    // the columns take 60 + 40 + 32 * 20 = 740 pixels.
    void ApplyColumns() {
        QHeaderView* header = table_->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setStretchLastSection(false);
        table_->setColumnWidth(kNameColumn, 60);
        table_->setColumnWidth(kWidthColumn, 40);
        for (int c = kFirstChannelColumn; c < table_->model()->columnCount(); ++c)
            table_->setColumnWidth(c, 20);
    }

    BusTable* table_;
};

class CBusView final : public IView, public IVestrel {
public:
    // IEventHandler.
    void SetEventPublisher(IEventPublisher*) override {}
    // Commands and UI updates answer 1 even for an id this view does not know; in an update, such
    // an id leaves ui->handled as the caller set it.
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        switch (code) {
            case VIEW_EVENT_UPDATE_UI: {
                if (auto* ui = reinterpret_cast<ViewCommandUI*>(lparam)) {
                    if (wparam >= kExport && wparam <= kDelete) {
                        ui->enabled = TRUE;
                        ui->handled = TRUE;
                    } else if (wparam == kCommit) {
                        // Commit needs someone to tell and a table that is the module's own.
                        // RunCommand tests the same two conditions again, so a command that
                        // arrives without a UI update is held to them too.
                        ui->enabled = callback_ != nullptr && !refused_ ? TRUE : FALSE;
                        ui->handled = TRUE;
                    }
                }
                return 1;
            }
            case VIEW_EVENT_COMMAND:
                RunCommand(static_cast<UINT>(wparam));
                return 1;
            case VIEW_EVENT_QUERY_INTERFACE: {
                // wparam is the address of a pointer to the name, not the name itself, hence the
                // extra dereference.
                const wchar_t* name = wparam ? *reinterpret_cast<const wchar_t**>(wparam) : nullptr;
                // The cast to IVestrel matters: with two base classes the IVestrel part lies at
                // another address than the IView part, and a void pointer carries no type to
                // correct that later.
                if (name != nullptr && lparam != 0 &&
                    std::wstring_view(name) == kVestrelInterfaceName) {
                    *reinterpret_cast<void**>(lparam) = static_cast<IVestrel*>(this);
                    return 1;
                }
                return 0;
            }
            default:
                return kEventNotHandled;
        }
    }

    // IView.
    void Release() override {
        // The window goes first because its table still points at model_, a member that dies with
        // this object. If a Qt parent has already deleted the window, the QPointer is null and the
        // delete does nothing.
        delete window_.data();
        delete this;
    }
    BOOL GetInfo(ViewInfo* info) override {
        if (info == nullptr) return FALSE;
        *info = ViewInfo{};
        // Kept in a member because GetInfo hands out a pointer into this string, which has to stay
        // valid after the call returns. Once loaded it is not loaded again, so earlier pointers
        // hold until Release.
        if (commandBar_.empty()) {
            commandBar_ = LoadHtmlResource(kCommandBarResource);
        }
        platform::ParseGuid(kGuid, info->guid);
        info->name = kName;
        info->icon = LoadPicture("Vestrel", 6001);
        info->commandIcons = LoadPicture("Vestrel", 65535);
        info->commandBarXml = commandBar_.c_str();
        return TRUE;
    }
    HWND Create(HWND parent) override {
        // A second call returns the existing window and ignores the new parent. If the old window
        // was destroyed by its parent, a new one is built over the same model, so the buses are
        // still there.
        if (!window_) window_ = new CContainerWnd(&model_, parent);
        window_->show();
        return window_;
    }
    HWND GetHwnd() override { return window_; }

    // IVestrel.
    BOOL SetCallBack(IModleCallBack* callback) override {
        // A null leaves the earlier callback in place, so a callback can be replaced but not
        // removed.
        if (callback == nullptr) return FALSE;
        callback_ = callback;
        return TRUE;
    }
    BOOL SetBusInfo(const wchar_t* text) override {
        // A text that cannot be read leaves the table as it was, and the user is told why.
        // The table is then not the module's: it is handed out to nobody (GetBusInfo answers
        // FALSE, commit does nothing) until the module hands over one that can be read or the
        // user imports one.
        std::wstring error;
        // A null text counts as an empty one, which Parse accepts and turns into the default
        // document.
        std::optional<BusAssignment> read = BusAssignment::Parse(text ? text : L"", &error);
        if (!read) {
            refused_ = true;
            TellRefused(error);
            return FALSE;
        }
        // Reached only once the new text has been read, so a refused document does not disturb an
        // open edit.
        EndEdit();
        model_.Reset(std::move(*read));
        refused_ = false;
        return TRUE;
    }
    BOOL GetBusInfo(std::wstring* text) override {
        if (text == nullptr || refused_) return FALSE;
        EndEdit();
        *text = model_.assignment().Write();
        return TRUE;
    }

private:
    void EndEdit() {
        if (window_) window_->table()->EndEdit();
    }
    void Message(const std::wstring& text, UINT icon) {
        platform::MessageBox(window_.data(), text, kName, MB_OK | icon);
    }
    // Shown once the caller (a module handing over its document, maybe while a project opens)
    // is done, not inside its call.
    void TellRefused(const std::wstring& reason) {
        // The whole text is put together now and copied into the lambda, because reason refers to
        // a local variable of SetBusInfo that is gone when the queued call runs.
        const std::wstring text =
            L"总线配置无法显示：" + reason + L"\n各总线保持不变，提交不会改写它们。";
        // The lambda holds a guarded pointer and not this: the view may be released before the
        // event loop gets to the message, and the pointer is then null instead of dangling.
        QPointer<CContainerWnd> window = window_;
        QMetaObject::invokeMethod(
            qApp,
            [window, text] {
                platform::MessageBox(window.data(), text, kName, MB_OK | MB_ICONWARNING);
            },
            Qt::QueuedConnection);
    }
    std::optional<std::wstring> AskFile(FileDialogRequest::Kind kind) {
        FileDialogRequest request;
        request.kind = kind;
        request.parent = window_.data();
        request.defaultExt = L"bus";
        request.filter = kFilter;
        request.flags = OFN_HIDEREADONLY |
                        (kind == FileDialogRequest::Save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
        std::optional<std::wstring> path = ShowFileDialog(request);
        // An empty path is treated like a cancelled dialog, so callers need only one test.
        if (path && path->empty()) path.reset();
        return path;
    }
    void RunCommand(UINT id) {
        switch (id) {
            case kExport: {
                EndEdit();
                const std::optional<std::wstring> path = AskFile(FileDialogRequest::Save);
                std::wstring error;
                if (path && !WriteBusFile(*path, model_.assignment(), &error))
                    Message(L"总线配置文件保存失败：" + error, MB_ICONERROR);
                break;
            }
            case kImport: {
                EndEdit();
                const std::optional<std::wstring> path = AskFile(FileDialogRequest::Open);
                if (!path) break;
                std::wstring error;
                std::optional<BusAssignment> read = ReadBusFile(*path, &error);
                if (!read) {
                    Message(L"总线配置文件无法导入：" + error, MB_ICONERROR);
                    break;
                }
                // The file has been read completely by now; a failed import leaves both the table
                // and refused_ as they were.
                model_.Reset(std::move(*read));
                refused_ = false;  // the user's own table
                break;
            }
            case kAdd:
                EndEdit();
                // The limit is written out in the message, so it must be changed together with the
                // one AddBus enforces.
                if (!model_.AddBus()) Message(L"最多输入64条总线", MB_ICONWARNING);
                break;
            case kDelete: {
                EndEdit();
                if (!window_) break;
                std::vector<int> rows;
                // selectedRows gives only rows selected across all columns; a few selected cells
                // delete nothing. The numbers are collected first because removing rows changes
                // the selection and the indexes.
                for (const QModelIndex& index : window_->table()->selectionModel()->selectedRows())
                    rows.push_back(index.row());
                model_.RemoveRows(rows);
                break;
            }
            case kCommit:
                EndEdit();
                // The notification carries no document; its text is empty and the current one is
                // to be had from GetBusInfo.
                if (callback_ != nullptr && !refused_) callback_->OnChanged(0, L"");
                break;
            default:
                break;
        }
    }

    std::wstring commandBar_;
    // Not owned, and null until SetCallBack is called.
    IModleCallBack* callback_ = nullptr;
    BusTableModel model_;
    // Becomes null by itself when a Qt parent deletes the window; otherwise Release deletes it.
    QPointer<CContainerWnd> window_;
    bool refused_ = false;  // the module's last document could not be read
};

}  // namespace
}  // namespace vestrel

// Without memory the caller gets null rather than an exception crossing the C interface. The
// object is ended through Release, not by the caller's delete.
VESTREL_EXPORT Orvane3::IView* CreateView() {
    return new (std::nothrow) vestrel::CBusView();
}
