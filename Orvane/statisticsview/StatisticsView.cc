// The statistics view: the list view plug-in's list (answered to "IOVListManager") above a chart
// (answered to "IAubrel").  The chart shows a message, or for chart data its type, the number
// of rows and the style, as the last texts it was given; the calls may come from any thread and
// take effect on the view's thread in call order.
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include "common/IAubrel.h"
#include "common/IPallix.h"
#include "common/IView.h"
#include "common/XmlDom.h"
#include "platform/guid.h"
#include "platform/loader.h"

// Hosts another view library's list inside a splitter and puts a text label under it. CreateView
// hands out the view, Create builds the widgets, and Release ends both the list and the view.
// Events go to the list, except the query that hands out the chart interface. The three setters
// share Post, which queues a rebuild of the label from the kept data, titles and style. Data must
// come first, since it clears the titles and style.
#define STATISTICSVIEW_EXPORT extern "C" __attribute__((visibility("default")))

namespace Orvane3 {

namespace {

constexpr const wchar_t* kGuid = L"{9999A3D4-26EC-4d91-9C55-B19BD112919A}";
using CreateViewFunc = IView* (*)();

// What a chart text holds: the message itself, or the type and rows of chart data.
QString Describe(const std::wstring& text) {
    CXMLDOMDocumentHelpPtr dom;
    if (text.empty() || !dom.LoadXmlTextToDocument(text)) return QString::fromStdWString(text);
    std::wstring type;
    xmlNode* root = dom.GetDocumentElement();
    // Only direct element children count as rows, so a root with TYPE="pie" and two child elements
    // gives "pie: 2".
    GetAttributeText(root, L"TYPE", type);
    int rows = 0;
    for (xmlNode* n = root->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) ++rows;
    return QStringLiteral("%1: %2").arg(QString::fromStdWString(type)).arg(rows);
}

class CStatisticsView final : public IView, public IAubrel {
public:
    CStatisticsView() {
        library_ = platform::LoadLibrary(L"Views\\Mossel.dll");
        // Without a CreateView export list_ stays null, and the view then shows the chart alone.
        if (auto create = library_.GetExportAs<CreateViewFunc>("CreateView")) list_ = create();
    }

    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        if (code == VIEW_EVENT_QUERY_INTERFACE) {
            const wchar_t* name = *reinterpret_cast<const wchar_t**>(wparam);
            if (name && std::wstring_view(name) == kAubrelInterfaceName) {
                *reinterpret_cast<void**>(lparam) = static_cast<IAubrel*>(this);
                return 1;
            }
        }
        return list_ ? list_->OnEvent(code, wparam, lparam) : kEventNotHandled;
    }
    void Release() override {
        if (list_) list_->Release();
        list_ = nullptr;
        // The window may already have gone with its Qt parent; the QPointer is then null and the
        // delete does nothing.
        delete window_.data();
        delete this;
    }
    BOOL GetInfo(ViewInfo* info) override {
        *info = ViewInfo{};
        platform::ParseGuid(kGuid, info->guid);
        info->name = L"统计视图";
        return TRUE;
    }
    HWND Create(HWND parent) override {
        window_ = new QWidget(parent);
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* splitter = new QSplitter(Qt::Vertical, window_);
        layout->addWidget(splitter);
        if (list_) {
            if (QWidget* list = list_->Create(splitter)) splitter->addWidget(list);
        }
        chart_ = new QLabel(splitter);
        chart_->setObjectName(QStringLiteral("StatisticsChart"));
        chart_->setAlignment(Qt::AlignCenter);
        chart_->setWordWrap(true);
        splitter->addWidget(chart_);
        return window_;
    }
    HWND GetHwnd() override { return window_; }

    BOOL SetData(const wchar_t* text) override { return Post(0, text); }
    BOOL SetTitle(const wchar_t* text) override { return Post(1, text); }
    BOOL SetStyle(const wchar_t* text) override { return Post(2, text); }

private:
    // Here what is 0 for data, 1 for a title and 2 for the style. TRUE means the change was
    // queued, not yet shown; before Create it returns FALSE.
    BOOL Post(int what, const wchar_t* text) {
        QPointer<QLabel> chart = chart_;
        if (!chart) return FALSE;
        // Copied because the queued call runs after this one returns; null counts as empty text.
        const std::wstring copy = text ? text : L"";
        QMetaObject::invokeMethod(
            chart.data(),
            [this, chart, what, copy] {
                // Release deletes the label along with the window, so this test must precede any
                // use of the view's members.
                if (!chart) return;
                if (what == 0) {
                    data_ = Describe(copy);
                    titles_.clear();
                    style_.clear();
                } else if (what == 1) {
                    // Titles add up, one line each, while a new style replaces the old.
                    titles_ << QString::fromStdWString(copy);
                } else {
                    style_ = QString::fromStdWString(copy);
                }
                // Titles "A" and "B", data "pie: 2" and style "x" give the lines "A", "B" and
                // "pie: 2 (x)".
                QString shown = titles_.join(QLatin1Char('\n'));
                if (!shown.isEmpty()) shown += QLatin1Char('\n');
                shown += data_;
                if (!style_.isEmpty()) shown += QStringLiteral(" (%1)").arg(style_);
                chart->setText(shown);
            },
            Qt::QueuedConnection);
        return TRUE;
    }

    platform::Library library_;
    IView* list_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<QLabel> chart_;
    QString data_, style_;
    QStringList titles_;
};

}  // namespace

}  // namespace Orvane3

STATISTICSVIEW_EXPORT Orvane3::IView* CreateView() {
    return new Orvane3::CStatisticsView();
}
