// The layout view plug-in (Views/Wexlan.so): any window layout in the DuiLib skin language,
// built into Qt widgets, whose controls its owner changes and reads by name and whose
// notifications go to the owner's sink.
#include <QEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <new>

#include "common/IView.h"
#include "common/IWexlan.h"
#include "common/duilayout/DuiLayout.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/guid.h"

#define WEXLAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace wexlan {

using namespace Orvane3;

namespace {

constexpr const wchar_t* kGuid = L"{67AD4097-DCE5-4D94-82FA-3309B44F053A}";

// The window: the built controls, the stored attributes and the owner's sink.
class CDuiWnd final : public QWidget, public IWexlan {
public:
    explicit CDuiWnd(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("DuiLibWnd"));
        layout_.SetNotifier([this](const QString& control, const QString& type) {
            if (callback_ == nullptr) return;
            const std::wstring c = control.toStdWString(), t = type.toStdWString();
            callback_->OnNotify(c.c_str(), t.c_str());
        });
    }

    // Builds the stored layout's controls, once.
    void BuildOnce() {
        if (built_ || layoutText_.empty()) return;
        CXMLDOMDocumentHelpPtr doc;
        if (!doc.LoadXmlTextToDocument(layoutText_)) return;
        built_ = layout_.Build(doc.GetDocumentElement(), this);
        if (!built_) return;
        if (!layout_.MinSize().isEmpty()) setMinimumSize(layout_.MinSize());
        if (!layout_.MaxSize().isEmpty()) setMaximumSize(layout_.MaxSize());
        Shape();
        if (isVisible()) layout_.WindowShown();
    }

    // Placed into its holder: it takes the holder's whole client area from then on.
    void Follow(QWidget* parent) {
        if (followed_ != nullptr) followed_->removeEventFilter(this);
        followed_ = parent;
        if (parent == nullptr) return;
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }

    int SetLayout(const wchar_t* layout) override {
        layoutText_ = layout ? layout : L"";
        attributes_.Clear();
        CXMLDOMDocumentHelpPtr doc;
        if (doc.LoadXmlTextToDocument(layoutText_)) {
            // A copy of every element with a name, depth first, under the root.
            std::function<void(xmlNode*)> walk = [&](xmlNode* node) {
                for (; node; node = node->next) {
                    if (node->type != XML_ELEMENT_NODE) continue;
                    std::wstring name;
                    if (GetAttributeText(node, L"name", name)) attributes_.AppendNode(node, 0);
                    walk(node->children);
                }
            };
            walk(doc.GetDocumentElement());
        }
        BuildOnce();
        return 1;
    }
    int SetCallBack(IWexlanCallBack* callback) override {
        callback_ = callback;
        return 1;
    }
    int AddImage(HBITMAP bitmap, const wchar_t* name) override {
        if (bitmap == nullptr) return 0;
        // Without alpha, as the layouts' pictures are drawn.
        layout_.AddImage(QString::fromWCharArray(name ? name : L""), *bitmap, false);
        return 1;
    }
    int SetAttribute(const wchar_t* control, const wchar_t* attribute,
                     const wchar_t* value) override {
        if (control == nullptr || attribute == nullptr) return 0;
        const QString v = QString::fromWCharArray(value ? value : L"");
        if (!layout_.SetAttribute(QString::fromWCharArray(control),
                                  QString::fromWCharArray(attribute), v))
            return 0;
        const XmlNodeId element = Element(control);
        if (element != 0) attributes_.SetAttribute(element, attribute, v.toStdWString());
        return 1;
    }
    int GetAttribute(const wchar_t* control, const wchar_t* attribute,
                     std::wstring* value) override {
        if (control == nullptr || attribute == nullptr || value == nullptr) return 0;
        const XmlNodeId element = Element(control);
        return element != 0 && attributes_.GetAttribute(element, attribute, *value) ? 1 : 0;
    }
    HRESULT Reserved() override { return E_NOTIMPL; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == followed_ && event->type() == QEvent::Resize) setGeometry(followed_->rect());
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        Shape();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (built_) layout_.WindowShown();
    }

private:
    // The layout's rounded corners shape the window, unless it is minimised.
    void Shape() {
        if (window()->isMinimized()) return;
        const QRegion region = layout_.WindowRegion(size());
        if (!region.isEmpty()) setMask(region);
    }

    // The stored element of the control (0 when none): the first whose name is the control's.
    XmlNodeId Element(const wchar_t* control) const {
        const XmlNodeId id =
            attributes_.FindByPath(L"/DATAINFO//*[@name=" + XPathLiteral(control) + L"]");
        return id == kInvalidXmlNodeId ? 0 : id;
    }

    duilayout::DuiLayout layout_;
    QPointer<QWidget> followed_;
    std::wstring layoutText_;
    CXMLDocument attributes_{L"DATAINFO"};
    IWexlanCallBack* callback_ = nullptr;
    bool built_ = false;
};

class CDuiView final : public IView {
public:
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        switch (code) {
            case VIEW_EVENT_COMMAND:
            case VIEW_EVENT_UPDATE_UI:
                return 1;
            case VIEW_EVENT_QUERY_INTERFACE: {
                const wchar_t* name = wparam ? *reinterpret_cast<const wchar_t**>(wparam) : nullptr;
                if (name == nullptr || lparam == 0 ||
                    std::wstring_view(name) != kWexlanInterfaceName)
                    return 0;
                *reinterpret_cast<void**>(lparam) = static_cast<IWexlan*>(Window());
                return 1;
            }
            default:
                return kEventNotHandled;
        }
    }
    void Release() override {
        delete window_.data();
        delete this;
    }
    BOOL GetInfo(ViewInfo* info) override {
        if (info == nullptr) return FALSE;
        *info = ViewInfo{};
        platform::ParseGuid(kGuid, info->guid);
        info->name = L"";
        info->commandBarXml = L"";
        return TRUE;
    }
    // The window is made on the first need: a layout may come before the window is placed.
    HWND Create(HWND parent) override {
        CDuiWnd* window = Window();
        window->setParent(parent);
        window->Follow(parent);
        window->show();
        created_ = true;
        return window;
    }
    HWND GetHwnd() override { return created_ ? window_.data() : nullptr; }

private:
    CDuiWnd* Window() {
        if (!window_) window_ = new CDuiWnd(nullptr);
        return window_;
    }

    QPointer<CDuiWnd> window_;
    bool created_ = false;
};

}  // namespace
}  // namespace wexlan

WEXLAN_EXPORT Orvane3::IView* CreateView() {
    return new (std::nothrow) wexlan::CDuiView();
}
