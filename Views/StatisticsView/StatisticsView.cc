// The statistics view: the list view plug-in's list (answered to "IOVListManager") above the
// chart view plug-in's chart (answered to "IAubrel"), in which the statistics node shows the
// selected item's result in its display style.  The chart's calls may come from any thread:
// the chart view carries them to its window's thread in call order.  Without the chart view
// library the chart's place shows the message, or for chart data its type and number of rows.
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include "common/IAubrel.h"
#include "common/IPallix.h"
#include "common/IView.h"
#include "common/xml/XmlDom.h"
#include "platform/guid.h"
#include "platform/loader.h"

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
    GetAttributeText(root, L"TYPE", type);
    int rows = 0;
    for (xmlNode* n = root->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) ++rows;
    return QStringLiteral("%1: %2").arg(QString::fromStdWString(type)).arg(rows);
}

// A view of one of the program's view libraries, made at once.
IView* MakeView(platform::Library& library, const wchar_t* path) {
    library = platform::LoadLibrary(path);
    auto create = library.GetExportAs<CreateViewFunc>("CreateView");
    return create ? create() : nullptr;
}

class CStatisticsView final : public IView, public IAubrel {
public:
    CStatisticsView() {
        list_ = MakeView(listLibrary_, L"Views\\Mossel.dll");
        chartView_ = MakeView(chartLibrary_, L"Views\\Aubrel.dll");
        if (chartView_) {
            const wchar_t* name = kAubrelInterfaceName;
            void* answer = nullptr;
            chartView_->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                                reinterpret_cast<LPARAM>(&answer));
            chart_ = static_cast<IAubrel*>(answer);
        }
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
        if (chartView_) chartView_->Release();
        chartView_ = nullptr;
        chart_ = nullptr;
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
        splitter->setObjectName(QStringLiteral("StatisticsSplitter"));
        layout->addWidget(splitter);
        if (list_) {
            if (QWidget* list = list_->Create(splitter)) splitter->addWidget(list);
        }
        QWidget* chart = chart_ ? chartView_->Create(splitter) : nullptr;
        if (chart == nullptr) {
            label_ = new QLabel(splitter);
            label_->setAlignment(Qt::AlignCenter);
            label_->setWordWrap(true);
            chart = label_;
        }
        chart->setObjectName(QStringLiteral("StatisticsChart"));
        splitter->addWidget(chart);
        // A third for the list, the rest for the chart: a result needs the room.
        if (splitter->count() == 2) splitter->setSizes({100, 200});
        splitter->setStretchFactor(splitter->indexOf(chart), 2);
        return window_;
    }
    HWND GetHwnd() override { return window_; }

    BOOL SetData(const wchar_t* text) override {
        return chart_ ? chart_->SetData(text) : Describe(0, text);
    }
    BOOL SetTitle(const wchar_t* text) override {
        return chart_ ? chart_->SetTitle(text) : Describe(1, text);
    }
    BOOL SetStyle(const wchar_t* text) override {
        return chart_ ? chart_->SetStyle(text) : Describe(2, text);
    }

private:
    // Without the chart view: the texts in the label, on its thread.
    BOOL Describe(int what, const wchar_t* text) {
        QPointer<QLabel> label = label_;
        if (!label) return FALSE;
        const std::wstring copy = text ? text : L"";
        QMetaObject::invokeMethod(
            label.data(),
            [this, label, what, copy] {
                if (!label) return;
                if (what == 0) {
                    data_ = Orvane3::Describe(copy);
                    titles_.clear();
                    style_.clear();
                } else if (what == 1) {
                    titles_ << QString::fromStdWString(copy);
                } else {
                    style_ = QString::fromStdWString(copy);
                }
                QString shown = titles_.join(QLatin1Char('\n'));
                if (!shown.isEmpty()) shown += QLatin1Char('\n');
                shown += data_;
                if (!style_.isEmpty()) shown += QStringLiteral(" (%1)").arg(style_);
                label->setText(shown);
            },
            Qt::QueuedConnection);
        return TRUE;
    }

    platform::Library listLibrary_, chartLibrary_;
    IView* list_ = nullptr;
    IView* chartView_ = nullptr;
    IAubrel* chart_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<QLabel> label_;
    QString data_, style_;
    QStringList titles_;
};

}  // namespace

}  // namespace Orvane3

STATISTICSVIEW_EXPORT Orvane3::IView* CreateView() {
    return new Orvane3::CStatisticsView();
}
