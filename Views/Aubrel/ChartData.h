// What the chart view reads from a result text and how much of it it draws.
//
// A result may hold millions of rows (the pulse-width statistics gives one per run of the
// bus) and comes again, whole, each time the statistics reach a further end.  The reader keeps
// the text it read last: a text that repeats it and only adds rows before the root's end tag
// is read from where the last one ended.  The rows are read as a stream (no document tree).
//
// Drawing takes from the rows only what the plot's pixels can show: for a line, per pixel
// column its first and last point and its lowest and highest one with the points on either
// side (in their order, at most eight), which draws the pixels every point would; for points,
// one per pixel; bars and pie slices narrower than a pixel are drawn as one per pixel.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace aubrel {

// How the rows of a document become points (by the root's TYPE).
enum class RowKind {
    kNone,    // "DB3", "STR_DB4" and any other type: no points
    kStrDb,   // ARGUMENT, VALUE
    kStrDb2,  // ARGUMENT, VALUE1, VALUE2
    kDb2,     // VALUE1 as the numeric argument, VALUE2 as the value
};

struct Range {
    double low = 0;
    double high = 0;
    bool empty = true;
    void Add(double v);
};

struct ChartData {
    QString type;
    RowKind kind = RowKind::kNone;
    QString axisX, axisY;            // the root's VALUE1 and VALUE2
    std::vector<double> x;           // kDb2: the numeric argument of each row
    std::vector<double> first;       // the (first) value of each row
    std::vector<double> second;      // kStrDb2: the second value
    std::vector<QString> arguments;  // kStrDb, kStrDb2: each row's argument text
    Range xRange, yRange;            // over the finite arguments and values
    bool sorted = true;              // the arguments never decrease

    size_t size() const { return first.size(); }
    bool numeric() const { return kind == RowKind::kDb2; }
    bool twoValues() const { return kind == RowKind::kStrDb2; }
    // The horizontal position of row i: its number, or its numeric argument.
    double X(size_t i) const { return numeric() ? x[i] : static_cast<double>(i); }
    QString Argument(size_t i) const;
    void Append(ChartData&& more);
};

// Reads result texts, each from where the previous one ended when it only added rows.
class ResultReader {
public:
    // False when the text is not an XML document (what was read before stays, and so does the
    // text); on success the text has been taken.
    bool Read(std::wstring& text);
    const ChartData& data() const { return data_; }
    // Whether the last successful Read read only the rows the text added.
    bool grew() const { return grew_; }

private:
    bool ReadAll(std::wstring& text);
    bool ReadAdded(std::wstring& text);

    ChartData data_;
    std::wstring text_;                    // the text read last
    size_t rowsEnd_ = std::wstring::npos;  // where its root's end tag starts (npos: none)
    std::wstring endTag_;                  // that end tag
    QString lastArgument_;  // the argument of its last row (rows without one take it)
    bool grew_ = false;
};

// The pixels of the plot and the ranges its axes show.
struct PlotGrid {
    int width = 1;
    int height = 1;
    Range x, y;
};

// The points of a line through the rows' (x, value) as the grid can show them: at most eight
// a pixel column when the rows are sorted, at most eight a run of rows in one column else.
QList<QPointF> LinePoints(const ChartData& data, const std::vector<double>& values,
                          const PlotGrid& grid);
// The points of a point chart: the first row that falls on each pixel.
QList<QPointF> ScatterPoints(const ChartData& data, const std::vector<double>& values,
                             const PlotGrid& grid);
// Rows in at most `room` groups of consecutive rows: the first row of each group (the row
// itself when there are no more rows than room).
std::vector<size_t> GroupStarts(size_t rows, size_t room);

}  // namespace aubrel
