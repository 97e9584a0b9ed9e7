// The layout view: an XML tool bar as a small form, shown by its owner as a dialog.
#include <QResizeEvent>
#include <QWidget>
#include <new>

#include "common/IOVGorlan.h"
#include "common/IOVToolBar.h"
#include "common/IView.h"
#include "common/xml/XMLDocument.h"
#include "platform/guid.h"

namespace Orvane3 {

namespace {

// Puts one XML-described tool bar into a Qt widget and offers it as a plug-in view. The exported
// function creates the handler, whose Create makes the widget; SetConfig then cuts the tool bar
// element out of the given XML and replaces the current tool bar. Commands travel back from the
// tool bar through the handler to the owner's callback. Widget and handler point at each other, so
// the widget reports its end to the handler.
constexpr int kPictureSize = 32;

class CMainView final : public QWidget {
public:
    class Handler;
    explicit CMainView(QWidget* parent, Handler* owner);
    ~CMainView() override;

    void NewToolBar(const wchar_t* text, HBITMAP* bitmap);
    IOVToolBar* toolBar() const { return toolBar_; }
    void Layout();

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        Layout();
    }

private:
    Handler* owner_;
    IOVToolBar* toolBar_ = nullptr;
};

// The view object: IView, IOVGorlan and the tool bar's sink.
class CMainView::Handler final : public IView, public IOVGorlan, public IOVToolBarCallBack {
public:
    void SetEventPublisher(IEventPublisher*) override {}
    // The result is kEventNotHandled even when the interface was stored, so a caller has to look
    // at the pointer behind lparam. The cast matters: with several base classes, the IOVGorlan
    // part may have another address than the object.
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        if (code == VIEW_EVENT_QUERY_INTERFACE && wparam != 0 && lparam != 0) {
            const wchar_t* name = *reinterpret_cast<const wchar_t**>(wparam);
            if (name != nullptr && std::wstring_view(name) == kGorlanInterfaceName) {
                *reinterpret_cast<void**>(lparam) = static_cast<IOVGorlan*>(this);
            }
        }
        return kEventNotHandled;
    }
    // The window goes first because its destructor still calls WindowGone on this object. If a Qt
    // parent has already deleted it, window_ is null and the delete does nothing.
    void Release() override {
        delete window_;
        delete this;
    }
    BOOL GetInfo(ViewInfo* info) override {
        if (info == nullptr) return FALSE;
        *info = ViewInfo{};
        platform::ParseGuid(kGorlanViewGuid, info->guid);
        info->name = L"触发视图";
        return TRUE;
    }
    HWND Create(HWND parent) override {
        if (window_ == nullptr) {
            window_ = new CMainView(parent, this);
            window_->show();
        }
        return window_;
    }
    HWND GetHwnd() override { return window_; }

    void SetCallBack(IOVGorlanCallBack* callback) override { callback_ = callback; }
    // The tool bar is replaced only after the XML was read and its TOOLBAR child extracted, so a
    // refused text leaves the old controls and values in place.
    BOOL SetConfig(const wchar_t* text, HBITMAP* bitmap) override {
        if (text == nullptr || window_ == nullptr) return FALSE;
        CXMLDocument doc(L"INFO");
        if (!doc.LoadXml(text)) return FALSE;
        const XmlNodeId toolBar = doc.GetChildByName(L"TOOLBAR");
        std::wstring xml;
        if (toolBar == 0 || toolBar == kInvalidXmlNodeId || !doc.GetXml(xml, toolBar)) return FALSE;
        window_->NewToolBar(xml.c_str(), bitmap);
        return TRUE;
    }
    BOOL SetCtrlValue(const wchar_t* name, const wchar_t* attribute,
                      const wchar_t* value) override {
        if (window_ != nullptr && window_->toolBar() != nullptr) {
            window_->toolBar()->SetCtrlValue(name, attribute, value);
            window_->Layout();
        }
        return TRUE;
    }
    // TRUE is returned even without a window or tool bar, in which case *value is left as the
    // caller set it.
    BOOL GetCtrlValue(const wchar_t* name, const wchar_t* attribute, std::wstring* value) override {
        if (window_ != nullptr && window_->toolBar() != nullptr) {
            window_->toolBar()->GetCtrlValue(name, attribute, value);
        }
        return TRUE;
    }
    int Reserved(WPARAM, LPARAM, LPARAM) override { return 0; }

    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override {
        if (callback_ != nullptr) callback_->OnToolBarCommand(message, value);
    }

    void WindowGone() { window_ = nullptr; }

private:
    ~Handler() = default;
    CMainView* window_ = nullptr;
    IOVGorlanCallBack* callback_ = nullptr;
};

CMainView::CMainView(QWidget* parent, Handler* owner) : QWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("GorlanView"));
    setAutoFillBackground(true);
    // An empty tool bar exists from the start, so control calls made before SetConfig have a
    // target.
    NewToolBar(L"", nullptr);
}

CMainView::~CMainView() {
    // Destroyed here, while the widget it was created on still exists.
    if (toolBar_ != nullptr) toolBar_->Destroy();
    owner_->WindowGone();
}

void CMainView::NewToolBar(const wchar_t* text, HBITMAP* bitmap) {
    if (toolBar_ != nullptr) toolBar_->Destroy();
    toolBar_ = CreateOVToolBar(this);
    toolBar_->Create(text, bitmap, kPictureSize, kPictureSize, owner_);
    Layout();
}

void CMainView::Layout() {
    // A tool bar without a window has nothing to place yet; NewToolBar and each resize call this
    // again.
    if (toolBar_ == nullptr || toolBar_->GetHwnd() == nullptr) return;
    QSize size;
    toolBar_->Layout(rect(), &size);
}

}  // namespace

}  // namespace Orvane3

extern "C" __attribute__((visibility("default"))) Orvane3::IView* CreateView() {
    return new (std::nothrow) Orvane3::CMainView::Handler();
}
