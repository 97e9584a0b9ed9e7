// The property view: one property sheet in the shared property grid, each edit reported to
// the owner through IPropertyCallBack.
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <new>

#include "common/IPessar.h"
#include "common/IView.h"
#include "common/propgrid/PropertyGrid.h"
#include "common/pictures/Pictures.h"
#include "common/propgrid/PropertySheet.h"
#include "platform/guid.h"
#include "platform/prompt.h"

namespace Orvane3 {

namespace {

// The pane that owns the grid and serves IPessar.
class CPropertiesPane final : public QWidget, public IPessar {
public:
    explicit CPropertiesPane(QWidget* parent) : QWidget(parent), grid_(new CPropertyGrid(this)) {
        setObjectName(QStringLiteral("PessarPane"));
        // The grid asks for files through the process's file-dialog seam, which the program
        // fills with Qt's dialogs.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(grid_);
        // Focus given to the pane lands on the tree view, since the pane itself has no input of
        // its own.
        setFocusProxy(grid_->view());
        connect(grid_->model(), &CPropertyGridModel::valueCommitted, this,
                [this](const QString& path, const QString& value, const QString&) {
                    Report(path.toStdWString(), value.toStdWString());
                });
    }

    // Null, text that does not build and a sheet without roots all empty the grid and return
    // false. The result tells whether the text was usable, not that it is already on screen:
    // during a report Show only queues it.
    bool SetData(const wchar_t* text) override {
        if (grid_->view()->isVisible()) grid_->view()->setFocus();
        PropertySheet sheet;
        const bool built =
            text != nullptr && BuildPropertySheet(text, sheet) && !sheet.roots.empty();
        // Drops whatever a failed build left in the sheet, so no partial sheet is shown.
        if (!built) sheet = PropertySheet();
        Show(std::move(sheet));
        return built;
    }
    bool Reserved1() override { return true; }
    bool SetCallBack(IPropertyCallBack* callback) override {
        // A refused null leaves the earlier callback in place.
        if (callback == nullptr) return false;
        callback_ = callback;
        return true;
    }
    bool OnMessage(WPARAM, LPARAM, LPARAM, LPARAM, LPARAM, LPARAM, LPARAM, LPARAM, LPARAM,
                   LPARAM) override {
        return true;
    }

    CPropertyGrid* grid() const { return grid_; }

private:
    // A sheet given while the grid reports an edit waits until the report has returned: the
    // editor that made the edit is still at work on the items the new sheet replaces.
    void Show(PropertySheet sheet) {
        if (reporting_ == 0) {
            // A newer sheet shown directly must not be overwritten by an older queued one; the
            // timer still outstanding then finds nothing and returns.
            pending_.reset();
            grid_->SetSheet(std::move(sheet));
            return;
        }
        // One timer serves several sheets and the last one wins: if the owner calls SetData inside
        // its answer and also returns a new sheet, the second replaces the first in pending_ and
        // is shown alone.
        const bool queued = pending_ != nullptr;
        pending_ = std::make_shared<PropertySheet>(std::move(sheet));
        if (queued) return;
        QPointer<CPropertiesPane> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self == nullptr || self->pending_ == nullptr) return;
            // Emptied before the grid is touched, so a sheet queued from then on starts its own
            // timer.
            std::shared_ptr<PropertySheet> next = std::move(self->pending_);
            self->grid_->SetSheet(std::move(*next));
        });
    }

    void Report(const std::wstring& path, const std::wstring& value) {
        if (callback_ == nullptr) return;
        std::wstring out;
        int answer = PROPERTY_NEW_SHEET;
        // Raised around the owner's code, so a SetData call made from inside the answer is queued
        // by Show.
        ++reporting_;
        try {
            answer = callback_->OnPropertyChanged(path.c_str(), value.c_str(), &out);
        } catch (...) {
            // With no text written to out, this answer changes nothing.
            answer = PROPERTY_NEW_SHEET;  // an owner in trouble: its text, if any, is the sheet
        }
        --reporting_;
        if (answer == PROPERTY_SHOW_MESSAGE) {
            if (!out.empty()) platform::MessageBox(this, out, L"", MB_OK);
        } else if (answer == PROPERTY_NEW_SHEET) {
            if (!out.empty()) {
                // Still inside the grid's signal here, so the count goes up again to make Show
                // defer the answered sheet too.
                ++reporting_;
                SetData(out.c_str());
                --reporting_;
            }
        }
    }

    CPropertyGrid* grid_;
    // Not owned; it has to stay valid for as long as edits can be reported.
    IPropertyCallBack* callback_ = nullptr;
    // A count, not a flag, so nested reports leave it above zero until the outermost has finished.
    int reporting_ = 0;
    std::shared_ptr<PropertySheet> pending_;
};

class CMainWind final : public IView {
public:
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        if (code == VIEW_EVENT_QUERY_INTERFACE && wparam != 0 && lparam != 0 && pane_ != nullptr) {
            const wchar_t* name = *reinterpret_cast<const wchar_t**>(wparam);
            if (name != nullptr && std::wstring_view(name) == kPessarInterfaceName) {
                *reinterpret_cast<void**>(lparam) = static_cast<IPessar*>(pane_.data());
            }
        }
        // Returned even when the interface was handed out, so callers must preset their pointer to
        // null and test that instead of the result.
        return kEventNotHandled;
    }
    void Release() override {
        // The QPointer is already null if the parent widget destroyed the pane first, which makes
        // this delete harmless.
        delete pane_.data();
        delete this;
    }
    BOOL GetInfo(ViewInfo* info) override {
        if (info == nullptr) return FALSE;
        *info = ViewInfo{};
        platform::ParseGuid(kPessarViewGuid, info->guid);
        info->name = L"总线配置";
        info->icon = LoadPicture("Pessar", 4000);
        return TRUE;
    }
    HWND Create(HWND parent) override {
        // Repeated calls return the existing pane and ignore the new parent. Once the pane has
        // died with its parent, a fresh one is made, with neither sheet nor callback.
        if (pane_ == nullptr) {
            pane_ = new CPropertiesPane(parent);
            pane_->show();
        }
        return pane_;
    }
    HWND GetHwnd() override { return pane_; }

private:
    // Private, so the view can only be ended through Release.
    ~CMainWind() = default;
    QPointer<CPropertiesPane> pane_;
};

}  // namespace

}  // namespace Orvane3

extern "C" __attribute__((visibility("default"))) Orvane3::IView* CreateView() {
    return new (std::nothrow) Orvane3::CMainWind();
}
