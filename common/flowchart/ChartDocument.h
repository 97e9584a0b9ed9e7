// The stored form of a flow-chart trigger: the chart text (a `flowchart` element with one
// `shape` element per shape, in list order) and the stream "Braxel.xml" that holds it as
// UTF-16LE code units in a storage container.  A ".trig" file is a zip container whose root
// holds that one stream.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Storage/OVStorage.h"
#include "common/flowchart/Shapes.h"

namespace flowchart {

inline constexpr const wchar_t* kChartStreamName = L"Braxel.xml";

// The most shapes a chart may hold: far more than the steps any analyzer's trigger takes (256
// at most) with their links, few enough to read, lay out and generate in a moment.  A text
// with more is refused before it is parsed.
inline constexpr std::size_t kMaxChartShapes = 10000;

// The chart text of the shapes, in list order.
std::wstring WriteChartText(const Chart& chart);

// Parses a chart text into `out` (emptied first).  False with the reason in `error` when the
// text does not parse, holds more than kMaxChartShapes shapes, or a shape element lacks what
// its type needs; `out` is then left
// empty, so a caller that reads into a scratch chart keeps its own chart whole.
bool ReadChartText(std::wstring_view text, Chart& out, std::wstring* error);

// "(x,y)(x,y)..." of a path, and back: the text is cut at every ")" and each piece is read as
// "(%d,%d)" until the first empty piece.  False for a piece that is no point.
std::wstring WritePath(const std::vector<Point>& path);
bool ReadPath(std::wstring_view text, std::vector<Point>& path);

// Writes the chart text as the stream "Braxel.xml" of the storage; false when no stream came
// back or the write failed.
bool SaveChart(const Chart& chart, Orvane3::IOVStorage* storage);
// Reads the stream "Braxel.xml" of the storage into `chart`.  The chart is replaced only when
// the whole text was read; otherwise it is left as it was and `error` says why.
bool LoadChart(Orvane3::IOVStorage* storage, Chart& chart, std::wstring* error);

// The serialisation request: MODE 1 to 5 writes, 129 to 133 reads, anything else nothing.
enum class SerializeDirection { None, Write, Read };
SerializeDirection DirectionOf(std::wstring_view request);

}  // namespace flowchart
