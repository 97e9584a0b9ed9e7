// The chart view plug-in (Views/Aubrel.so): one chart of a result table (pie, bar, point or
// line) on Qt Charts, or a one-line message in its place.  The interface may be called from
// any thread: every call is queued to the view window's thread.  What is read of a result and
// how much of it is drawn: Views/Aubrel/ChartData.h.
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
#include <QTimer>
#include <QValueAxis>
#include <cmath>
#include <new>

#include "Views/Aubrel/ChartData.h"
#include "common/IAubrel.h"
#include "common/IView.h"
#include "platform/guid.h"

#define AUBREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace aubrel {

using namespace Orvane3;

namespace {

constexpr const wchar_t* kGuid = L"{A3715EEE-A343-4008-A78F-620B2E0DA976}";
constexpr const wchar_t* kName = L"图表视图";

constexpr double kPi = 3.14159265358979323846;

const QString kPie = QStringLiteral("饼状图");
const QString kBars = QStringLiteral("柱状图");
const QString kPoints = QStringLiteral("点状图");
const QString kLine = QStringLiteral("波形图");

// An axis range that Qt can show: an empty range is [0, 1], a single value one unit around it.
std::pair<double, double> Shown(const Range& r) {
    if (r.empty) return {0, 1};
    if (r.low == r.high) return {r.low - 1, r.high + 1};
    return {r.low, r.high};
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

    void ApplyData(std::wstring& text) {
        if (text.empty() || !reader_.Read(text)) {
            label_->setText(QString::fromStdWString(text));
            stack_->setCurrentWidget(label_);
            return;
        }
        // A new chart: titles and style are set again after each data.
        if (chartView_) {
            stack_->removeWidget(chartView_);
            delete chartView_;
        }
        style_.clear();
        titles_.clear();
        chartView_ = new QChartView(this);
        chartView_->setObjectName(QStringLiteral("AubrelChart"));
        chartView_->setRenderHint(QPainter::Antialiasing);
        stack_->addWidget(chartView_);
        Rebuild();
        stack_->setCurrentWidget(chartView_);
    }

    void ApplyTitle(std::wstring& text) {
        if (!chartView_) return;
        titles_ << QString::fromStdWString(text);
        chartView_->chart()->setTitle(titles_.join(QLatin1Char('\n')));
    }

    void ApplyStyle(std::wstring& text) {
        const QString style = QString::fromStdWString(text);
        if (!chartView_ || (style != kPie && style != kBars && style != kPoints && style != kLine))
            return;
        style_ = style;
        Rebuild();
    }

protected:
    // Bars and slices are grouped by the size of the view: a new size may group them anew.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (chartView_ && GroupsChange()) {
            QTimer::singleShot(0, this, [this] {
                if (chartView_ && GroupsChange()) Rebuild();
            });
        }
    }

private:
    bool XY() const { return style_ == kPoints || style_ == kLine; }
    // Bar and slice groups the view has room for: a bar per pixel column, a slice per pixel of
    // the pie's rim.
    size_t Room() const {
        // The chart fills the window.
        const QSize size = this->size();
        if (style_ == kPie)
            return static_cast<size_t>(std::max(1.0, kPi * std::min(size.width(), size.height())));
        return static_cast<size_t>(std::max(1, size.width()));
    }
    bool GroupsChange() const {
        if (XY()) return false;
        const size_t rows = reader_.data().size(), room = Room();
        return room != groups_ && rows > std::min(room, groups_);
    }

    // The chart of the data in the current style (bars until a style is set).
    void Rebuild() {
        auto* chart = new QChart();
        chart->setTitle(titles_.join(QLatin1Char('\n')));
        series_.clear();
        xAxis_ = nullptr;
        thinned_ = QSize();
        groups_ = Room();
        if (style_ == kPie) {
            BuildPie(chart);
        } else if (XY()) {
            BuildXY(chart);
        } else {
            BuildBars(chart);
        }
        QChart* old = chartView_->chart();
        chartView_->setChart(chart);
        delete old;
        if (XY()) {
            QObject::connect(chart, &QChart::plotAreaChanged, this,
                             [this](const QRectF& area) { Thin(area); });
            Thin(chart->plotArea());
        }
    }

    void BuildPie(QChart* chart) {
        const ChartData& d = reader_.data();
        auto* pie = new QPieSeries(chart);
        const std::vector<size_t> starts = GroupStarts(d.size(), groups_);
        for (size_t g = 0; g < starts.size(); ++g) {
            const size_t end = g + 1 < starts.size() ? starts[g + 1] : d.size();
            double sum = 0;
            for (size_t i = starts[g]; i < end; ++i)
                if (std::isfinite(d.first[i])) sum += d.first[i];
            pie->append(d.Argument(starts[g]), sum);
        }
        pie->setLabelsVisible(true);
        chart->addSeries(pie);
        chart->legend()->setVisible(true);
        chart->legend()->setAlignment(Qt::AlignRight);
    }

    void BuildBars(QChart* chart) {
        const ChartData& d = reader_.data();
        auto* bars = new QBarSeries(chart);
        auto* set1 = new QBarSet(QString());
        auto* set2 = d.twoValues() ? new QBarSet(QString()) : nullptr;
        // Bars narrower than a pixel: each pixel column shows the tallest of its bars.
        auto tallest = [](const std::vector<double>& values, size_t from, size_t to) {
            double best = 0;
            for (size_t i = from; i < to; ++i)
                if (std::isfinite(values[i]) && std::abs(values[i]) > std::abs(best))
                    best = values[i];
            return best;
        };
        QStringList categories;
        const std::vector<size_t> starts = GroupStarts(d.size(), groups_);
        for (size_t g = 0; g < starts.size(); ++g) {
            const size_t end = g + 1 < starts.size() ? starts[g + 1] : d.size();
            *set1 << tallest(d.first, starts[g], end);
            if (set2) *set2 << tallest(d.second, starts[g], end);
            categories << d.Argument(starts[g]);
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

    void BuildXY(QChart* chart) {
        const ChartData& d = reader_.data();
        const bool line = style_ == kLine;
        auto* x = new QValueAxis(chart);
        auto* y = new QValueAxis(chart);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (int k = 0; k < (d.twoValues() ? 2 : 1); ++k) {
            QXYSeries* s = line ? static_cast<QXYSeries*>(new QLineSeries(chart))
                                : static_cast<QXYSeries*>(new QScatterSeries(chart));
            s->setPointsVisible(!line);
            s->setPointLabelsVisible(false);
            chart->addSeries(s);
            s->attachAxis(x);
            s->attachAxis(y);
            series_ << s;
        }
        // The axes show every row, whatever is drawn of them.
        const auto [x0, x1] = Shown(d.xRange);
        const auto [y0, y1] = Shown(d.yRange);
        x->setRange(x0, x1);
        y->setRange(y0, y1);
        chart->legend()->setVisible(false);
        if (line) {
            QFont font(QStringLiteral("Tahoma"), 8);
            x->setTitleText(d.axisX);
            x->setTitleFont(font);
            x->setTitleVisible(true);
            y->setTitleText(d.axisY);
            y->setTitleFont(font);
            y->setTitleVisible(true);
            xAxis_ = x;
        }
    }

    // Gives the series what the plot's pixels show of the rows.
    void Thin(const QRectF& area) {
        if (series_.isEmpty() || !chartView_) return;
        QSize pixels(static_cast<int>(std::lround(area.width())),
                     static_cast<int>(std::lround(area.height())));
        if (pixels.width() <= 0 || pixels.height() <= 0) pixels = size();
        pixels = pixels.expandedTo(QSize(1, 1));
        if (pixels == thinned_) return;
        thinned_ = pixels;
        const ChartData& d = reader_.data();
        PlotGrid grid;
        grid.width = pixels.width();
        grid.height = pixels.height();
        const auto [x0, x1] = Shown(d.xRange);
        const auto [y0, y1] = Shown(d.yRange);
        grid.x = Range{x0, x1, false};
        grid.y = Range{y0, y1, false};
        for (qsizetype k = 0; k < series_.size(); ++k) {
            const std::vector<double>& values = k == 0 ? d.first : d.second;
            series_[k]->replace(style_ == kLine ? LinePoints(d, values, grid)
                                                : ScatterPoints(d, values, grid));
        }
        if (xAxis_) {
            // A grid line every fifth of the row count, but not more lines than pixels.
            double interval = static_cast<double>(d.size()) / 5.0;
            interval = std::max(interval, (x1 - x0) / grid.width);
            if (interval > 0 && std::isfinite(interval)) {
                xAxis_->setTickType(QValueAxis::TicksDynamic);
                xAxis_->setTickAnchor(d.size() == 0 ? 0 : d.X(0));
                xAxis_->setTickInterval(interval);
            }
        }
    }

    QStackedLayout* stack_ = nullptr;
    QLabel* label_ = nullptr;
    QPointer<QChartView> chartView_;
    ResultReader reader_;
    QString style_;
    QStringList titles_;
    QList<QXYSeries*> series_;     // of a point or line chart
    QValueAxis* xAxis_ = nullptr;  // of a line chart
    QSize thinned_;                // the plot size the series were thinned for
    size_t groups_ = 0;            // the bar or slice groups of the chart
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
    BOOL Post(void (CAubrelWnd::*apply)(std::wstring&), const wchar_t* text) {
        QMetaObject::invokeMethod(
            &receiver_,
            [this, apply, copy = std::wstring(text ? text : L"")]() mutable {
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
