/*
 * Streams a result text through libxml2's push parser into rows, and picks from those rows the
 * points worth drawing. Read tries ReadAdded first and falls back to ReadAll; both call Parse,
 * whose callbacks share one Rows and fill a ChartData separate from data_, so a failed parse
 * leaves the earlier rows untouched. ReadAdded depends on the end position, end tag and last
 * argument that an earlier successful read stored. The point and group functions at the end keep
 * no state.
 */
#include "Views/Aubrel/ChartData.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/number.h"
#include "platform/text.h"

namespace aubrel {

namespace {

// Held by rowsEnd_ when the last text cannot be continued, which sends the next Read straight to
// ReadAll.
constexpr size_t kNotGrowable = std::wstring::npos;
// Wide characters converted and handed to the parser at a time.
constexpr size_t kChunk = 1 << 15;

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// What the parser's callbacks fill.
struct Rows {
    xmlParserCtxtPtr parser = nullptr;
    ChartData* data = nullptr;
    bool readRoot = true;  // false: the root is a wrapper around added rows
    QString argument;      // the argument of the row before
    int depth = 0;
    bool sawRoot = false;
    bool doctype = false;
    bool namespaces = false;  // the root declares namespaces
    std::wstring rootName;
};

// Points into the parser's own buffer without a terminating zero, so it must be used or copied
// before the callback returns. An attribute with empty text still counts as found.
struct Attribute {
    const char* begin = nullptr;
    const char* end = nullptr;
    bool found() const { return begin != nullptr; }
    std::string_view view() const { return {begin, static_cast<size_t>(end - begin)}; }
    QString text() const { return QString::fromUtf8(begin, static_cast<qsizetype>(end - begin)); }
};

// The unprefixed attribute of that name among a start tag's attributes.
Attribute Find(const xmlChar** attributes, int count, const char* name) {
    // SAX2 passes five pointers per attribute: local name, prefix, namespace URI, start of the
    // value and its end.
    for (int i = 0; i < count; ++i) {
        const xmlChar** a = attributes + 5 * i;
        if (a[1] == nullptr && std::strcmp(reinterpret_cast<const char*>(a[0]), name) == 0)
            return {reinterpret_cast<const char*>(a[3]), reinterpret_cast<const char*>(a[4])};
    }
    return {};
}

// A real as the attribute text begins with it; 0 for a text that is not a number.
double Real(const Attribute& a) {
    double value = 0;
    if (!a.found()) return 0;
    return platform::ParseDouble(a.view(), value) > 0 ? value : 0;
}

// Takes any child of the root as a row, whatever its element name. A missing number is stored as 0
// rather than skipped, which keeps the vectors of a kind equally long.
void AddRow(Rows& rows, const xmlChar** attributes, int count) {
    ChartData& d = *rows.data;
    switch (d.kind) {
        case RowKind::kNone:
            return;
        case RowKind::kDb2: {
            const double x = Real(Find(attributes, count, "VALUE1"));
            // Compared before the push, while back() is still the row before.
            if (!d.x.empty() && x < d.x.back()) d.sorted = false;
            d.x.push_back(x);
            d.first.push_back(Real(Find(attributes, count, "VALUE2")));
            d.xRange.Add(x);
            d.yRange.Add(d.first.back());
            return;
        }
        case RowKind::kStrDb:
        case RowKind::kStrDb2: {
            // A row without an argument takes the one before it.
            const Attribute argument = Find(attributes, count, "ARGUMENT");
            if (argument.found()) rows.argument = argument.text();
            d.arguments.push_back(rows.argument);
            const bool two = d.kind == RowKind::kStrDb2;
            d.first.push_back(Real(Find(attributes, count, two ? "VALUE1" : "VALUE")));
            d.yRange.Add(d.first.back());
            if (two) {
                d.second.push_back(Real(Find(attributes, count, "VALUE2")));
                d.yRange.Add(d.second.back());
            }
            // The row's zero-based number within this parse. For added rows it starts again at 0,
            // so Append works out the range from the total size instead.
            d.xRange.Add(static_cast<double>(d.first.size() - 1));
            return;
        }
    }
}

void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*,
                  int namespaceCount, const xmlChar**, int attributeCount, int,
                  const xmlChar** attributes) {
    Rows& rows = *static_cast<Rows*>(context);
    // The root sees depth 0 and its children 1; deeper elements only move the counter.
    const int depth = rows.depth++;
    if (depth == 0) {
        rows.sawRoot = true;
        rows.namespaces = namespaceCount > 0;
        // The prefix is kept because ReadAll builds the literal end tag from this name.
        std::string name = prefix ? std::string(reinterpret_cast<const char*>(prefix)) + ":" : "";
        name += reinterpret_cast<const char*>(localName);
        rows.rootName = platform::Utf8ToWide(name);
        // For added rows the root is only the wrapper; ReadAdded has already set the kind.
        if (!rows.readRoot) return;
        ChartData& d = *rows.data;
        if (Attribute type = Find(attributes, attributeCount, "TYPE"); type.found())
            d.type = type.text();
        if (Attribute a = Find(attributes, attributeCount, "VALUE1"); a.found()) d.axisX = a.text();
        if (Attribute a = Find(attributes, attributeCount, "VALUE2"); a.found()) d.axisY = a.text();
        d.kind = d.type == QStringLiteral("DB2")       ? RowKind::kDb2
                 : d.type == QStringLiteral("STR_DB")  ? RowKind::kStrDb
                 : d.type == QStringLiteral("STR_DB2") ? RowKind::kStrDb2
                                                       : RowKind::kNone;
    } else if (depth == 1) {
        AddRow(rows, attributes, attributeCount);
    }
}

void EndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    --static_cast<Rows*>(context)->depth;
}

// A document type declaration is refused, as by every reader of the system's texts.
void InternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Rows& rows = *static_cast<Rows*>(context);
    // Parse tests this flag beside wellFormed, so the refusal does not depend on how stopping the
    // parser affects wellFormed.
    rows.doctype = true;
    xmlStopParser(rows.parser);
}

// Swallows the parser's messages; Parse learns of errors from wellFormed alone.
void Quiet(void*, const xmlError*) {}

// Parses the concatenated pieces as one document into `rows`; false when it is not one.
bool Parse(std::initializer_list<std::wstring_view> pieces, Rows& rows) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    // Without this mark libxml2 would not call the namespace-aware element callbacks.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &StartElement;
    sax.endElementNs = &EndElement;
    sax.internalSubset = &InternalSubset;
    sax.serror = reinterpret_cast<xmlStructuredErrorFunc>(&Quiet);
    xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&sax, &rows, nullptr, 0, nullptr);
    if (parser == nullptr) return false;
    // Must be set before the first chunk, since InternalSubset stops the parser through it.
    rows.parser = parser;
    // The declaration's encoding does not describe a wide text: the bytes are UTF-8.
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC |
                                  XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    bool ok = true;
    for (std::wstring_view piece : pieces) {
        for (size_t at = 0; ok && at < piece.size(); at += kChunk) {
            // At most four UTF-8 bytes per character make 131,072 bytes a chunk, which fits the
            // int length.
            const std::string bytes = platform::WideToUtf8(piece.substr(at, kChunk));
            xmlParseChunk(parser, bytes.data(), static_cast<int>(bytes.size()), 0);
            ok = parser->wellFormed && !rows.doctype;
        }
    }
    if (ok) {
        // The closing call makes the parser report a document that breaks off, such as one with
        // the root still open.
        xmlParseChunk(parser, nullptr, 0, 1);
        ok = parser->wellFormed && !rows.doctype && rows.sawRoot;
    }
    xmlFreeParserCtxt(parser);
    rows.parser = nullptr;
    return ok;
}

}  // namespace

void Range::Add(double v) {
    // One NaN or infinity would spoil the scale of the whole axis.
    if (!std::isfinite(v)) return;
    if (empty) {
        low = high = v;
        empty = false;
        return;
    }
    low = std::min(low, v);
    high = std::max(high, v);
}

QString ChartData::Argument(size_t i) const {
    return numeric() ? QString::number(x[i]) : arguments[i];
}

void ChartData::Append(ChartData&& more) {
    if (more.size() == 0) return;
    // Each part knows only its own order, so the seam is checked here, before the insert changes
    // x.back(): rows ending at 5 followed by rows starting at 3 are unsorted.
    if (numeric() && !x.empty() && !more.x.empty() && more.x.front() < x.back()) sorted = false;
    sorted = sorted && more.sorted;
    x.insert(x.end(), more.x.begin(), more.x.end());
    first.insert(first.end(), more.first.begin(), more.first.end());
    second.insert(second.end(), more.second.begin(), more.second.end());
    arguments.insert(arguments.end(), std::make_move_iterator(more.arguments.begin()),
                     std::make_move_iterator(more.arguments.end()));
    if (!more.yRange.empty) {
        yRange.Add(more.yRange.low);
        yRange.Add(more.yRange.high);
    }
    if (numeric()) {
        if (!more.xRange.empty) {
            xRange.Add(more.xRange.low);
            xRange.Add(more.xRange.high);
        }
    } else {
        // Positions are row numbers and `first` has already grown: 3 rows plus 2 added give 0 to
        // 4.
        xRange.Add(0);
        xRange.Add(static_cast<double>(size() - 1));
    }
}

bool ResultReader::Read(std::wstring& text) {
    // ReadAdded takes the text only when it succeeds, so after a false return ReadAll still finds
    // it whole.
    if (rowsEnd_ != kNotGrowable && ReadAdded(text)) {
        grew_ = true;
        return true;
    }
    if (!ReadAll(text)) return false;
    grew_ = false;
    return true;
}

bool ResultReader::ReadAll(std::wstring& text) {
    if (text.empty()) return false;
    ChartData fresh;
    Rows rows;
    rows.data = &fresh;
    if (!Parse({text}, rows)) return false;
    data_ = std::move(fresh);
    text_ = std::move(text);
    // Where the rows end: before the root's end tag, with nothing but blanks after it.
    rowsEnd_ = kNotGrowable;
    // A root closed as "<a/>" or "</a >" does not match this form, and the text is then not
    // growable.
    endTag_ = L"</" + rows.rootName + L">";
    const size_t at = text_.rfind(endTag_);
    // Rows using the root's prefixes could not be parsed under the bare wrapper of ReadAdded, so a
    // root that declares namespaces rules out growth.
    if (!rows.namespaces && at != std::wstring::npos &&
        std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(at + endTag_.size()), text_.end(),
                    IsBlank)) {
        rowsEnd_ = at;
    }
    if (!data_.arguments.empty()) lastArgument_ = data_.arguments.back();
    return true;
}

bool ResultReader::ReadAdded(std::wstring& text) {
    // Everything up to the old end tag must be repeated exactly; one changed character there
    // forces a full read.
    if (text.size() < rowsEnd_ + endTag_.size() ||
        text.compare(0, rowsEnd_, text_, 0, rowsEnd_) != 0) {
        return false;
    }
    // Example: after "<a><r/></a>" rowsEnd_ is 7. For "<a><r/><r/></a>" the tail is "<r/></a>" and
    // `end` is 4, so only "<r/>" is parsed and rowsEnd_ becomes 11. An unchanged text gives `end`
    // 0 and adds no rows.
    const std::wstring_view tail = std::wstring_view(text).substr(rowsEnd_);
    const size_t end = tail.rfind(endTag_);
    if (end == std::wstring_view::npos ||
        !std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(end + endTag_.size()), tail.end(),
                     IsBlank)) {
        return false;
    }
    // The added rows, read as the children of a root of their own.
    ChartData more;
    more.kind = data_.kind;
    Rows rows;
    rows.data = &more;
    rows.readRoot = false;
    rows.argument = lastArgument_;
    if (!Parse({L"<R>", tail.substr(0, end), L"</R>"}, rows)) return false;
    if (!data_.numeric()) {
        // Row numbers go on from the rows before.
        more.xRange = Range{};
    }
    // Copied before Append moves the argument strings away.
    if (!more.arguments.empty()) lastArgument_ = more.arguments.back();
    data_.Append(std::move(more));
    rowsEnd_ += end;
    text_ = std::move(text);
    return true;
}

QList<QPointF> LinePoints(const ChartData& data, const std::vector<double>& values,
                          const PlotGrid& grid) {
    QList<QPointF> out;
    const size_t n = std::min(data.size(), values.size());
    if (n == 0) return out;
    const int64_t width = std::max(1, grid.width);
    const double low = grid.x.low, span = grid.x.high - grid.x.low;
    // Maps x to a column from 0 to width - 1. With a range of 0 to 10 and 100 columns, 2.57 falls
    // in column 25, and 10 itself would give 100 and is held at 99. A range without extent puts
    // everything in column 0.
    auto column = [&](double x) -> int64_t {
        if (!(span > 0)) return 0;
        const double c = std::floor((x - low) * static_cast<double>(width) / span);
        return c < 0 ? 0 : c >= static_cast<double>(width) ? width - 1 : static_cast<int64_t>(c);
    };
    // Sorted rows enter a column once, so eight points a column is a true bound; unsorted rows may
    // come back to it and exceed that.
    if (data.sorted) out.reserve(static_cast<qsizetype>(std::min<size_t>(n, 8 * width)));
    // Per column its first and last row and its lowest and highest value, each with the rows
    // drawn beside it, so that the line reaches an extreme as steeply as through every row.
    int64_t current = -1;
    size_t first = 0, lowest = 0, highest = 0, last = 0;
    size_t beforeLowest = 0, beforeHighest = 0, afterLowest = 0, afterHighest = 0;
    size_t previous = 0;                           // the row drawn before the current one
    bool lowestOpen = false, highestOpen = false;  // the row after the extreme is still to come
    // Sorting restores row order and brings repeated picks together, so each row is drawn once.
    // Values 5, 6, 1, 6, 6, 6, 9, 6, 6, 5 in one column keep rows 0, 1, 2, 3, 5, 6, 7 and 9.
    auto flush = [&] {
        if (current < 0) return;
        size_t picked[8] = {first,         beforeLowest, lowest,       afterLowest,
                            beforeHighest, highest,      afterHighest, last};
        std::sort(picked, picked + 8);
        for (int k = 0; k < 8; ++k) {
            if (k > 0 && picked[k] == picked[k - 1]) continue;
            out.append(QPointF(data.X(picked[k]), values[picked[k]]));
        }
    };
    for (size_t i = 0; i < n; ++i) {
        const double x = data.X(i), y = values[i];
        // The line runs straight across a skipped row, which never counts as a neighbour of an
        // extreme either.
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        const int64_t c = column(x);
        if (c != current) {
            flush();
            current = c;
            first = lowest = highest = last = i;
            beforeLowest = beforeHighest = afterLowest = afterHighest = i;
            lowestOpen = highestOpen = true;
            previous = i;
            continue;
        }
        // Done before this row is tested as an extreme itself, because a new extreme opens its own
        // wait for a following row.
        if (lowestOpen) afterLowest = i;
        if (highestOpen) afterHighest = i;
        lowestOpen = highestOpen = false;
        // Strict comparisons keep the first of several equal extremes.
        if (y < values[lowest]) {
            lowest = afterLowest = i;
            beforeLowest = previous;
            lowestOpen = true;
        }
        if (y > values[highest]) {
            highest = afterHighest = i;
            beforeHighest = previous;
            highestOpen = true;
        }
        last = previous = i;
    }
    // The last column has no later row to trigger its flush.
    flush();
    return out;
}

QList<QPointF> ScatterPoints(const ChartData& data, const std::vector<double>& values,
                             const PlotGrid& grid) {
    QList<QPointF> out;
    const size_t n = std::min(data.size(), values.size());
    if (n == 0) return out;
    const int64_t width = std::max(1, grid.width), height = std::max(1, grid.height);
    auto cell = [](double v, const Range& r, int64_t cells) -> int64_t {
        const double span = r.high - r.low;
        if (!(span > 0)) return 0;
        const double c = std::floor((v - r.low) * static_cast<double>(cells) / span);
        return c < 0 ? 0 : c >= static_cast<double>(cells) ? cells - 1 : static_cast<int64_t>(c);
    };
    // One bit per pixel, rounded up to whole words: 100 by 50 pixels need 5000 bits, or 79 words.
    std::vector<uint64_t> taken(static_cast<size_t>((width * height + 63) / 64), 0);
    for (size_t i = 0; i < n; ++i) {
        const double x = data.X(i), y = values[i];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        // Pixels are numbered column by column. At a height of 50, column 2 and row 7 give bit
        // 107, which is bit 43 of word 1.
        const int64_t bit = cell(x, grid.x, width) * height + cell(y, grid.y, height);
        uint64_t& word = taken[static_cast<size_t>(bit / 64)];
        const uint64_t mask = uint64_t{1} << (bit % 64);
        if (word & mask) continue;
        word |= mask;
        out.append(QPointF(x, y));
    }
    return out;
}

// Start g is g * rows / groups rounded down: 10 rows in a room of 4 start at 0, 2, 5 and 7. There
// are never more groups than rows, so the starts strictly increase and no group is empty. The
// product is taken in 128 bits so that it cannot overflow. No rows give no starts, and a room of 0
// counts as 1.
std::vector<size_t> GroupStarts(size_t rows, size_t room) {
    std::vector<size_t> starts;
    room = std::max<size_t>(1, room);
    const size_t groups = std::min(rows, room);
    starts.reserve(groups);
    for (size_t g = 0; g < groups; ++g)
        starts.push_back(static_cast<size_t>(static_cast<unsigned __int128>(g) * rows / groups));
    return starts;
}

}  // namespace aubrel
