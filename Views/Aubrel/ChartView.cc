// The chart view plug-in (Views/Aubrel.so): one chart of a result table (pie, bar, point or
// line) on Qt Charts, or a one-line message in its place.  The interface may be called from
// any thread: every call is queued to the view window's thread.
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPieSeries>
#include <QPointer>
#include <QScatterSeries>
#include <QStackedLayout>
#include <QValueAxis>
#include <new>

#include "common/IAubrel.h"
#include "common/IView.h"
#include "common/XmlDom.h"
#include "platform/guid.h"
#include "platform/number.h"

#define AUBREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace aubrel {

using namespace Orvane3;

namespace {

constexpr const wchar_t* kGuid = L"{A3715EEE-A343-4008-A78F-620B2E0DA976}";
constexpr const wchar_t* kName = L"图表视图";

// A real as the attribute text begins with it; 0 for a text that is not a number.
double Real(const xmlNode* node, const wchar_t* name) {
    std::wstring text;
    double value = 0;
    if (!GetAttributeText(node, name, text)) return 0;
    size_t at = 0;
    while (at < text.size() && iswspace(text[at])) ++at;
    return platform::ParseDouble(std::wstring_view(text).substr(at), value) > 0 ? value : 0;
}

// One row of the data: the argument (a text, or a number for "DB2") and its values.
struct Point {
    QString argument;
    double x = 0;
    double value1 = 0;
    double value2 = 0;
};

// What the chart shows, as read from the data document.
struct ChartData {
    QString type;
    bool numeric = false;  // "DB2": the argument is the number x
    bool twoValues = false;
    std::vector<Point> points;
    QString axisX, axisY;  // the root's VALUE1 and VALUE2
};

ChartData ReadData(const CXMLDOMDocumentHelpPtr& doc) {
    ChartData data;
    xmlNode* root = doc.GetDocumentElement();
    std::wstring text;
    GetAttributeText(root, L"TYPE", text);
    data.type = QString::fromStdWString(text);
    if (GetAttributeText(root, L"VALUE1", text)) data.axisX = QString::fromStdWString(text);
    if (GetAttributeText(root, L"VALUE2", text)) data.axisY = QString::fromStdWString(text);
    const bool strDb = data.type == QStringLiteral("STR_DB");
    const bool strDb2 = data.type == QStringLiteral("STR_DB2");
    data.numeric = data.type == QStringLiteral("DB2");
    data.twoValues = strDb2;
    if (!strDb && !strDb2 && !data.numeric) return data;  // "DB3", "STR_DB4", others: no points
    QString argument;
    for (xmlNode* row = root->children; row; row = row->next) {
        if (row->type != XML_ELEMENT_NODE) continue;
        Point p;
        if (data.numeric) {
            p.x = Real(row, L"VALUE1");
            p.value1 = Real(row, L"VALUE2");
            p.argument = QString::number(p.x);
        } else {
            // A row without an argument takes the one before it.
            if (GetAttributeText(row, L"ARGUMENT", text)) argument = QString::fromStdWString(text);
            p.argument = argument;
            p.x = static_cast<double>(data.points.size());
            p.value1 = Real(row, strDb ? L"VALUE" : L"VALUE1");
            p.value2 = strDb2 ? Real(row, L"VALUE2") : 0;
        }
        data.points.push_back(std::move(p));
    }
    return data;
}

// The view window: the message label or the chart.
class CAubrelWnd final : public QWidget {
public:
    CAubrelWnd() {
        setObjectName(QStringLiteral("Aubrel"));
        stack_ = new QStackedLayout(this);
        stack_->setContentsMargins(0, 0, 0, 0);
        label_ = new QLabel(this);
        label_->setObjectName(QStringLiteral("AubrelMessage"));
        label_->setAlignment(Qt::AlignCenter);
        label_->setFont(QFont(QStringLiteral("宋体"), 13));
        label_->setAutoFillBackground(true);
        stack_->addWidget(label_);
        stack_->setCurrentWidget(label_);
    }

    void ApplyData(const QString& text) {
        CXMLDOMDocumentHelpPtr doc;
        if (text.isEmpty() || !doc.LoadXmlTextToDocument(text.toStdWString())) {
            label_->setText(text);
            stack_->setCurrentWidget(label_);
            return;
        }
        // A new chart: titles and style are set again after each data.
        if (chartView_) {
            stack_->removeWidget(chartView_);
            delete chartView_;
        }
        data_ = ReadData(doc);
        style_.clear();
        titles_.clear();
        chartView_ = new QChartView(this);
        chartView_->setObjectName(QStringLiteral("AubrelChart"));
        chartView_->setRenderHint(QPainter::Antialiasing);
        stack_->addWidget(chartView_);
        Rebuild();
        stack_->setCurrentWidget(chartView_);
    }

    void ApplyTitle(const QString& text) {
        if (!chartView_) return;
        titles_ << text;
        chartView_->chart()->setTitle(titles_.join(QLatin1Char('\n')));
    }

    void ApplyStyle(const QString& text) {
        static const QStringList kStyles{QStringLiteral("饼状图"), QStringLiteral("柱状图"),
                                         QStringLiteral("点状图"), QStringLiteral("波形图")};
        if (!chartView_ || !kStyles.contains(text)) return;
        style_ = text;
        Rebuild();
    }

private:
    // The chart of the data in the current style (bars until a style is set).
    void Rebuild() {
        auto* chart = new QChart();
        chart->setTitle(titles_.join(QLatin1Char('\n')));
        const std::vector<Point>& points = data_.points;
        if (style_ == QStringLiteral("饼状图")) {
            auto* pie = new QPieSeries(chart);
            for (const Point& p : points) pie->append(p.argument, p.value1);
            pie->setLabelsVisible(true);
            chart->addSeries(pie);
            chart->legend()->setVisible(true);
            chart->legend()->setAlignment(Qt::AlignRight);
        } else if (style_ == QStringLiteral("点状图") || style_ == QStringLiteral("波形图")) {
            const bool line = style_ == QStringLiteral("波形图");
            QList<QPointF> first, second;
            for (const Point& p : points) {
                first << QPointF(p.x, p.value1);
                second << QPointF(p.x, p.value2);
            }
            auto make = [&](const QList<QPointF>& values) -> QXYSeries* {
                QXYSeries* s = line ? static_cast<QXYSeries*>(new QLineSeries(chart))
                                    : static_cast<QXYSeries*>(new QScatterSeries(chart));
                s->replace(values);
                s->setPointsVisible(!line);
                s->setPointLabelsVisible(false);
                chart->addSeries(s);
                return s;
            };
            make(first);
            if (data_.twoValues) make(second);
            chart->createDefaultAxes();
            chart->legend()->setVisible(false);
            if (line) {
                QFont font(QStringLiteral("Tahoma"), 8);
                if (auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0))) {
                    x->setTickType(QValueAxis::TicksDynamic);
                    x->setTickAnchor(points.empty() ? 0 : points.front().x);
                    x->setTickInterval(static_cast<double>(points.size()) / 5.0);
                    x->setTitleText(data_.axisX);
                    x->setTitleFont(font);
                    x->setTitleVisible(true);
                }
                if (auto* y = chart->axes(Qt::Vertical).value(0)) {
                    y->setTitleText(data_.axisY);
                    y->setTitleFont(font);
                    y->setTitleVisible(true);
                }
            }
        } else {
            auto* bars = new QBarSeries(chart);
            auto* set1 = new QBarSet(QString());
            auto* set2 = data_.twoValues ? new QBarSet(QString()) : nullptr;
            QStringList categories;
            for (const Point& p : points) {
                *set1 << p.value1;
                if (set2) *set2 << p.value2;
                categories << p.argument;
            }
            bars->append(set1);
            if (set2) bars->append(set2);
            chart->addSeries(bars);
            auto* axis = new QBarCategoryAxis(chart);
            axis->append(categories);
            chart->addAxis(axis, Qt::AlignBottom);
            bars->attachAxis(axis);
            auto* values = new QValueAxis(chart);
            chart->addAxis(values, Qt::AlignLeft);
            bars->attachAxis(values);
            chart->legend()->setVisible(false);
        }
        QChart* old = chartView_->chart();
        chartView_->setChart(chart);
        delete old;
    }

    QStackedLayout* stack_ = nullptr;
    QLabel* label_ = nullptr;
    QPointer<QChartView> chartView_;
    ChartData data_;
    QString style_;
    QStringList titles_;
};

// The view object: the interfaces, the window and the receiver of the calls queued from
// other threads (it lives until Release, so no queued call outlives it).
class CAubrelView final : public IView, public IAubrel {
public:
    CAubrelView() : window_(new CAubrelWnd()) {}

    // IEventHandler: every event answers 1.
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        if (code == VIEW_EVENT_QUERY_INTERFACE && wparam != 0 && lparam != 0) {
            const wchar_t* name = *reinterpret_cast<const wchar_t**>(wparam);
            if (name != nullptr && std::wstring_view(name) == kAubrelInterfaceName)
                *reinterpret_cast<void**>(lparam) = static_cast<IAubrel*>(this);
        }
        return 1;
    }
    // The view keeps no publisher, so it sends nothing to the host.
    void SendToHost(int, WPARAM, LPARAM) override {}

    // IView.
    void Release() override {
        delete window_.data();
        delete this;
    }
    BOOL GetInfo(ViewInfo* info) override {
        if (info == nullptr) return FALSE;
        *info = ViewInfo{};
        platform::ParseGuid(kGuid, info->guid);
        info->name = kName;
        return TRUE;
    }
    HWND Create(HWND parent) override {
        if (!window_) return nullptr;
        window_->setParent(parent);
        window_->show();
        created_ = true;
        return window_;
    }
    HWND GetHwnd() override { return created_ ? window_.data() : nullptr; }

    // IAubrel: each call is carried to the window's thread with a copy of its text.
    BOOL SetData(const wchar_t* text) override { return Post(&CAubrelWnd::ApplyData, text); }
    BOOL SetTitle(const wchar_t* text) override { return Post(&CAubrelWnd::ApplyTitle, text); }
    BOOL SetStyle(const wchar_t* text) override { return Post(&CAubrelWnd::ApplyStyle, text); }

private:
    BOOL Post(void (CAubrelWnd::*apply)(const QString&), const wchar_t* text) {
        const QString copy = QString::fromWCharArray(text ? text : L"");
        QMetaObject::invokeMethod(
            &receiver_,
            [this, apply, copy] {
                if (window_) (window_.data()->*apply)(copy);
            },
            Qt::QueuedConnection);
        return TRUE;
    }

    QObject receiver_;
    QPointer<CAubrelWnd> window_;
    bool created_ = false;
};

}  // namespace
}  // namespace aubrel

AUBREL_EXPORT Orvane3::IView* CreateView() {
    return new (std::nothrow) aubrel::CAubrelView();
}
