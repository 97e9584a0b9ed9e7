/*
 * Turns a chart into XML text and back, and keeps that text as bytes in one named stream of a
 * storage. Saving goes from SaveChart through WriteChartText to the stream; loading goes from
 * LoadChart through ReadChartText, which takes each element apart with a ShapeReader. Both loading
 * steps fill a scratch chart and swap it in at the end, so a failure halfway leaves no half-read
 * chart behind. The small number readers at the top work on a shared position that moves along the
 * text, so the order of their calls is the grammar they accept.
 */
#include "common/flowchart/ChartDocument.h"

#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <memory>

#include "common/SerializeInfo.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/text.h"

namespace flowchart {

namespace {

// Reads a signed 32-bit decimal number at `pos` (blanks before it allowed) and moves past it.
bool ReadInt(std::wstring_view text, std::size_t& pos, int32_t& value) {
    while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    // Remembers where the digits begin, so that a lone sign or an empty field, which leaves the
    // position here, is refused below.
    std::size_t digits = pos;
    int64_t v = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        v = v * 10 + (text[pos] - L'0');
        // The limit is one above INT32_MAX because the sign is applied later: "-2147483648" has to
        // get through as 2147483648 and then be negated. Stopping here also keeps a long run of
        // digits from overflowing the 64-bit value.
        if (v > int64_t{INT32_MAX} + 1) return false;
        ++pos;
    }
    if (pos == digits) return false;
    v = negative ? -v : v;
    // Refuses 2147483648 without a minus sign, which the limit inside the loop lets through.
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Moves past the character only on a match, and skips no blanks. "10, 20" is therefore a valid
// pair, since ReadInt skips the blank, while "10 ,20" is not.
bool Expect(std::wstring_view text, std::size_t& pos, wchar_t ch) {
    if (pos < text.size() && text[pos] == ch) {
        ++pos;
        return true;
    }
    return false;
}

bool AtEnd(std::wstring_view text, std::size_t pos) {
    while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t')) ++pos;
    return pos == text.size();
}

// "%d,%d,..." with exactly `count` numbers.
bool ReadInts(std::wstring_view text, int32_t* values, int count) {
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !Expect(text, pos, L',')) return false;
        if (!ReadInt(text, pos, values[i])) return false;
    }
    return AtEnd(text, pos);
}

std::wstring Bound(const Rect& r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," +
           std::to_wstring(r.right) + L"," + std::to_wstring(r.bottom);
}

// The XML text of one element without a declaration.
std::wstring ElementText(xmlNode* node) {
    std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> buffer(xmlBufferCreate(), xmlBufferFree);
    if (!buffer) return {};
    // Level 0 and format 0 write the element as it stands, with no added indentation, so text does
    // not gain blanks with every load and save. The dump is UTF-8 and is taken by its length.
    if (xmlNodeDump(buffer.get(), node->doc, node, 0, 0) < 0) return {};
    return platform::Utf8ToWide(
        std::string_view(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                         static_cast<std::size_t>(xmlBufferLength(buffer.get()))));
}

// The function XML of a step as written into the chart: its root element without the
// declaration.  A text that does not parse is written as an empty function.
std::wstring FunctionContent(const std::wstring& functionXml) {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    // Parsing the text again before it goes into the chart keeps a malformed function from making
    // the whole chart unreadable, and drops a declaration, which XML allows only at the start of a
    // document.
    if (functionXml.empty() || !doc.LoadXmlTextToDocument(functionXml)) return L"<function/>";
    return doc.GetXml(FALSE);
}

// Reads the attributes of one shape element and words the error for it. The number in the message
// counts from 0 over all shape elements found, including those of types that are passed over.
struct ShapeReader {
    xmlNode* node;
    std::wstring* error;
    int index;

    // Returns false in every case, so a caller can report and leave in one statement; a null error
    // string only drops the message.
    bool Fail(const std::wstring& what) const {
        if (error) *error = L"图形 " + std::to_wstring(index) + L": " + what;
        return false;
    }
    bool Text(const wchar_t* name, std::wstring& value) const {
        if (GetAttributeText(node, name, value)) return true;
        return Fail(std::wstring(L"缺少属性 ") + name);
    }
    bool Ints(const wchar_t* name, int32_t* values, int count) const {
        std::wstring text;
        if (!Text(name, text)) return false;
        if (!ReadInts(text, values, count)) return Fail(std::wstring(L"属性 ") + name + L" 无效: " + text);
        return true;
    }
    // Reads what begin, end and step shapes have in common. The title goes straight into the
    // shape, but the id and rectangle are set only once all three attributes were read.
    bool Box(CShape& shape) const {
        int32_t id = 0;
        int32_t bound[4] = {};
        if (!Ints(L"id", &id, 1) || !Text(L"title", shape.title) || !Ints(L"bound", bound, 4)) {
            return false;
        }
        shape.id = id;
        shape.rect = {bound[0], bound[1], bound[2], bound[3]};
        return true;
    }
};

// How many shape tags the text holds, counting on only until `limit` is passed.
std::size_t CountShapeTags(std::wstring_view text, std::size_t limit) {
    std::size_t count = 0;
    // This is a plain text search made before any parsing. With a limit of 10000 it stops at the
    // 10001st tag, which is enough for the caller to refuse the text.
    for (std::size_t at = text.find(L"<shape"); at != std::wstring_view::npos && count <= limit;
         at = text.find(L"<shape", at + 6)) {
        // The character after "<shape" decides whether the name ends there, so "<shapes>" is not
        // counted. Text that ends right after the name yields a zero character and is not counted
        // either.
        const wchar_t next = at + 6 < text.size() ? text[at + 6] : L'\0';
        if (next == L' ' || next == L'\t' || next == L'\r' || next == L'\n' || next == L'/' ||
            next == L'>')
            ++count;
    }
    return count;
}

}  // namespace

// An empty path gives an empty string, which ReadPath turns back into an empty path.
std::wstring WritePath(const std::vector<Point>& path) {
    std::wstring text;
    for (const Point& p : path) {
        text += L"(" + std::to_wstring(p.x) + L"," + std::to_wstring(p.y) + L")";
    }
    return text;
}

bool ReadPath(std::wstring_view text, std::vector<Point>& path) {
    path.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        // For "(10,20)(30,40)" the pieces are "(10,20", "(30,40" and the empty rest after the last
        // bracket, which ends the loop with success.
        std::size_t close = text.find(L')', start);
        std::wstring_view piece =
            text.substr(start, close == std::wstring_view::npos ? std::wstring_view::npos
                                                                : close - start);
        if (AtEnd(piece, 0)) {
            // An empty piece ends the path only if nothing but blanks follows it: "(1,2))" is read
            // as one point, while "(1,2))(3,4)" is refused.
            bool whole = close == std::wstring_view::npos || AtEnd(text, close + 1);
            if (!whole) path.clear();
            return whole;
        }
        std::size_t pos = 0;
        while (pos < piece.size() && piece[pos] == L' ') ++pos;
        Point p;
        // A piece with content must have been closed by a bracket, so "(1,2)(3,4" fails instead of
        // losing its last point.
        if (close == std::wstring_view::npos || !Expect(piece, pos, L'(') ||
            !ReadInt(piece, pos, p.x) || !Expect(piece, pos, L',') || !ReadInt(piece, pos, p.y) ||
            !AtEnd(piece, pos)) {
            path.clear();
            return false;
        }
        path.push_back(p);
        start = close + 1;
    }
    return true;
}

std::wstring WriteChartText(const Chart& chart) {
    std::wstring text = L"<flowchart>";
    for (const auto& shape : chart.Shapes()) {
        std::wstring id = std::to_wstring(shape->id);
        switch (shape->Kind()) {
            case ShapeKind::Begin:
            case ShapeKind::End:
                text += L"<shape id=\"" + id + L"\" type=\"" +
                        (shape->Kind() == ShapeKind::Begin ? L"begin" : L"end") +
                        L"\" title=\"" + EscapeXmlText(shape->title) + L"\" bound=\"" +
                        Bound(shape->rect) + L"\"/>";
                break;
            case ShapeKind::Link: {
                const auto& line = static_cast<const CLine&>(*shape);
                // A link has no title or bound in the text. Its path needs no escaping, since it
                // holds only digits, signs, commas and round brackets.
                text += L"<shape id=\"" + id + L"\" type=\"line\" start=\"" +
                        std::to_wstring(line.startId) + L"," + std::to_wstring(line.startPoint) +
                        L"\" end=\"" + std::to_wstring(line.endId) + L"," +
                        std::to_wstring(line.endPoint) + L"\" flag=\"" +
                        std::to_wstring(line.flag) + L"\" path=\"" + WritePath(line.path) +
                        L"\"/>";
                break;
            }
            case ShapeKind::Step: {
                // The function goes in as a child element, not as escaped text, which is why it
                // has to be well-formed by itself.
                const auto& step = static_cast<const CRoundRect&>(*shape);
                text += L"<shape id=\"" + id + L"\" type=\"rect\" title=\"" +
                        EscapeXmlText(step.title) + L"\" bound=\"" + Bound(step.rect) + L"\">" +
                        FunctionContent(step.functionXml) + L"</shape>";
                break;
            }
            case ShapeKind::Device: break;  // not part of a trigger chart
        }
    }
    return text + L"</flowchart>";
}

bool ReadChartText(std::wstring_view text, Chart& out, std::wstring* error) {
    out.Clear();
    // A small file of a great many shapes would take gigabytes as a parsed document.
    if (CountShapeTags(text, kMaxChartShapes) > kMaxChartShapes) {
        if (error)
            *error = L"流程图的图形超过 " + std::to_wstring(kMaxChartShapes) + L" 个，无法读取";
        return false;
    }
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (text.empty() || !doc.LoadXmlTextToDocument(text)) {
        if (error) *error = text.empty() ? L"流程图为空" : L"流程图不是有效的 XML: " + doc.LastError();
        return false;
    }
    // Shapes collect here and reach the output only after the last one was read, so each early
    // return below leaves the output empty.
    Chart chart;
    int index = 0;
    for (xmlNode* node : doc.SelectNodes(L"//shape")) {
        ShapeReader r{node, error, index++};
        std::wstring type;
        if (!r.Text(L"type", type)) return false;
        if (type == L"begin" || type == L"end") {
            std::unique_ptr<CShape> shape;
            if (type == L"begin") {
                shape = std::make_unique<CRoundBegin>();
            } else {
                shape = std::make_unique<CRoundEnd>();
            }
            if (!r.Box(*shape)) return false;
            chart.AddLoaded(std::move(shape));
        } else if (type == L"rect") {
            auto step = std::make_unique<CRoundRect>();
            if (!r.Box(*step)) return false;
            // Takes the first child element and skips text and comments before it; further
            // children are not kept.
            xmlNode* function = xmlFirstElementChild(node);
            if (function == nullptr) return r.Fail(L"步骤没有功能定义");
            step->functionXml = ElementText(function);
            chart.AddLoaded(std::move(step));
        } else if (type == L"line") {
            auto line = std::make_unique<CLine>();
            int32_t id = 0;
            int32_t start[2] = {};
            int32_t end[2] = {};
            std::wstring path;
            if (!r.Ints(L"id", &id, 1) || !r.Text(L"path", path) ||
                !r.Ints(L"flag", &line->flag, 1) || !r.Ints(L"start", start, 2) ||
                !r.Ints(L"end", end, 2)) {
                return false;
            }
            if (!ReadPath(path, line->path)) return r.Fail(L"连线路径无效: " + path);
            // No points at all are accepted, but a single one is refused because it makes no
            // segment.
            if (line->path.size() == 1) return r.Fail(L"连线路径只有一个点");
            line->id = id;
            line->startId = start[0];
            line->startPoint = start[1];
            line->endId = end[0];
            line->endPoint = end[1];
            line->GetRect();
            chart.AddLoaded(std::move(line));
        }
        // Shapes of other types are not part of this editor and are passed over.
    }
    out.Swap(chart);
    return true;
}

bool SaveChart(const Chart& chart, Orvane3::IOVStorage* storage) {
    if (storage == nullptr) return false;
    Orvane3::IOVStream* raw = nullptr;
    if (!storage->CreateStream(kChartStreamName, &raw) || raw == nullptr) return false;
    Orvane3::StreamPtr stream(raw);
    // The stream gets exactly these bytes; the length passed on is in bytes, not in characters.
    std::string bytes = platform::WideToUtf16le(WriteChartText(chart));
    return stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size())) != FALSE;
}

bool LoadChart(Orvane3::IOVStorage* storage, Chart& chart, std::wstring* error) {
    std::string bytes;
    if (storage != nullptr) {
        Orvane3::IOVStream* raw = nullptr;
        if (storage->OpenStream(kChartStreamName, &raw) && raw != nullptr) {
            Orvane3::StreamPtr stream(raw);
            uint64_t size = stream->GetSize64();
            // A chart is a few kilobytes; anything near the XML limit is no chart.
            if (size > (64u << 20)) {
                if (error) *error = L"流程图过大";
                return false;
            }
            bytes.resize(static_cast<std::size_t>(size));
            if (size != 0 && !stream->Read(bytes.data(), static_cast<uint32_t>(size))) {
                if (error) *error = L"读取流程图失败";
                return false;
            }
        }
    }
    // A null storage, a stream that does not open and a stream of length 0 all arrive here and
    // share one message.
    if (bytes.empty()) {
        if (error) *error = L"文件中没有流程图 (\"Braxel.xml\")";
        return false;
    }
    // ReadChartText empties its output before it looks at the text, so reading straight into the
    // caller's chart would lose it on a bad file.
    Chart scratch;
    if (!ReadChartText(platform::Utf16leToWide(bytes), scratch, error)) return false;
    chart.Swap(scratch);
    return true;
}

SerializeDirection DirectionOf(std::wstring_view request) {
    int64_t mode = GetSerializeMode(request);
    if (IsSaveMode(mode)) return SerializeDirection::Write;
    if (IsLoadMode(mode)) return SerializeDirection::Read;
    return SerializeDirection::None;
}

}  // namespace flowchart
