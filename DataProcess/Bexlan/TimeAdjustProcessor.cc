/*
 * Presents a source whose positions are shifted and scaled: a position from a caller goes through
 * Mapping::Into before the source sees it, and one coming back goes through Mapping::OutOf.
 * Configure parses the settings and publishes offset and scale through MappingCell, where the
 * reading calls pick them up without a lock. The frequency is read on binding or Reset, and
 * Configure uses it to turn a time into samples. Bind before configuring, since a later change of
 * frequency does not alter an offset already published.
 */
#include "DataProcess/Bexlan/TimeAdjustProcessor.h"

#include <cmath>
#include <limits>

#include "common/procfw/SourceInfo.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"

namespace Orvane3::bexlan {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Truncation toward zero, saturating (NaN gives 0).
int64_t Truncate(double x) {
    if (std::isnan(x)) return 0;
    // As a double this literal is 2^63, the first value that no longer fits, so the comparison
    // must include equality; casting such a value would be undefined.
    if (x >= 9223372036854775807.0) return kMax;
    if (x <= -9223372036854775808.0) return kMin;
    return static_cast<int64_t>(x);
}

int64_t AddSaturated(int64_t a, int64_t b) {
    int64_t r;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which
    // limit was passed.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
    return r;
}

int64_t SubSaturated(int64_t a, int64_t b) {
    int64_t r;
    // A difference overflows only when the signs differ: taking away a negative b runs past the
    // top, a positive one past the bottom.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
    return r;
}

// The element named ADJUST_INFO anywhere in the text; false when the text does not parse or
// holds none.
bool FindAdjustInfo(const wchar_t* text, CXMLDOMDocumentHelpPtr& doc, xmlNode*& element) {
    if (!text || !doc.LoadXmlTextToDocument(text)) return false;
    element = doc.SelectSingleNode(L"//*[@NAME='ADJUST_INFO']");
    return element != nullptr;
}

bool ReadNumber(const xmlNode* element, const wchar_t* name, double& value) {
    std::wstring text;
    if (!GetAttributeText(element, name, text)) return true;  // absent: the default stays
    return platform::ParseDoubleExact(text, value) && std::isfinite(value);
}

}  // namespace

// ---- mapping

int64_t Mapping::Into(int64_t position) const {
    // With scale 2.5 and offset 55, position 250 gives 250 / 2.5 + 0.5 = 100.5, cut to 100, less
    // 55 = 45; position 100 gives 40 - 55 = -15. A negative result means a place before the
    // source's start, and callers must expect it.
    return SubSaturated(Truncate(static_cast<double>(position) / scale + 0.5), offset);
}

int64_t Mapping::OutOf(int64_t source_position) const {
    const int64_t shifted = AddSaturated(source_position, offset);
    const int64_t p = Truncate(static_cast<double>(shifted) * scale + 0.5);
    return p < 0 ? 0 : p;
}

Mapping MappingCell::Load() const {
    for (;;) {
        const uint64_t before = sequence_.load(std::memory_order_acquire);
        Mapping m;
        m.offset = offset_.load(std::memory_order_relaxed);
        m.scale = scale_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // An odd count marks a Store under way and a changed count one that came in between;
        // either way the pair may be mixed and is read again. The fence above keeps the two data
        // loads ahead of this second look at the count.
        if (!(before & 1) && sequence_.load(std::memory_order_relaxed) == before) return m;
    }
}

void MappingCell::Store(const Mapping& mapping) {
    // One writer at a time is assumed: two overlapping Stores could start from the same count and
    // leave a mixed pair looking complete.
    const uint64_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    // Keeps the odd count ahead of the new words, so that a reader that sees either word also sees
    // that a write has begun.
    std::atomic_thread_fence(std::memory_order_release);
    offset_.store(mapping.offset, std::memory_order_relaxed);
    scale_.store(mapping.scale, std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
}

// ---- configuration and binding

BOOL CDataProcessor::Configure(const wchar_t* text) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* adjust = nullptr;
    if (!FindAdjustInfo(text, doc, adjust)) return FALSE;
    double move = 0.0, zoom = 1.0, fine_zoom = 0.0;
    int64_t fine_move = 0;
    std::wstring value;
    if (GetAttributeText(adjust, L"MOVE", value)) {
        std::wstring error;
        move = ParseTimeText(value, error);
        if (!error.empty() || !std::isfinite(move)) return FALSE;
    }
    if (GetAttributeText(adjust, L"FINEMOVE", value) &&
        !platform::ParseInt64Exact(value, fine_move))
        return FALSE;
    if (!ReadNumber(adjust, L"ZOOM", zoom) || !ReadNumber(adjust, L"FINEZOOM", fine_zoom))
        return FALSE;
    Mapping m;
    m.scale = zoom + fine_zoom;
    // A scale of 0 or below maps nothing (and would divide by zero).
    if (!(m.scale > 0.0) || !std::isfinite(m.scale)) return FALSE;
    // At a frequency of 100, a MOVE of half a second and a FINEMOVE of 5 give 50 + 5 = 55 samples.
    m.offset = AddSaturated(Truncate(Frequency() * move), fine_move);
    // Reached after every check has passed, so a refused configuration leaves the old mapping in
    // force.
    mapping_.Store(m);
    return TRUE;
}

BOOL CDataProcessor::ReadFrequency() {
    std::wstring info, text;
    CXMLDOMDocumentHelpPtr doc;
    if (!procfw::GetSourceDescription(Source(), info) || !doc.LoadXmlTextToDocument(info))
        return FALSE;
    double frequency = 0.0;
    if (!GetAttributeText(doc.GetDocumentElement(), L"FREQUENCY", text) ||
        !platform::ParseDoubleExact(text, frequency) || !std::isfinite(frequency))
        return FALSE;
    frequency_.store(frequency, std::memory_order_relaxed);
    return TRUE;
}

BOOL CDataProcessor::OnSourceBound(uint32_t) {
    // A source without a usable FREQUENCY is still bound; the frequency read before, or the
    // initial 1.0, stays in use.
    ReadFrequency();
    return TRUE;
}

BOOL CDataProcessor::Reset() {
    return ReadFrequency();
}

BOOL CDataProcessor::UpdateTo(int64_t) {
    return TRUE;
}

BOOL CDataProcessor::IsValid(int) {
    return Source() ? TRUE : FALSE;
}

// ---- reading with mapped positions

BOOL CDataProcessor::GetValue(const void* mask, int64_t position, void* value) {
    IBasicDataManager* source = Source();
    if (!source) return FALSE;
    return source->GetValue(mask, mapping_.Load().Into(position), value);
}

BOOL CDataProcessor::NextRun(const void* mask, int64_t* position, void* value) {
    IBasicDataManager* source = Source();
    if (!source || !position || !value) return FALSE;
    // One pair serves both directions; loading again for the way back could mix two configurations
    // in a single step.
    const Mapping m = mapping_.Load();
    const int64_t p = *position;
    int64_t s = m.Into(p);
    BOOL result;
    if (s < 0) {
        // Before the source's start: the next change is the start itself, whose value is the
        // source's first value (in the source's own width).
        s = 0;
        result = source->GetValue(mask, 0, value);
    } else {
        result = source->NextRun(mask, &s, value);
    }
    int64_t q = m.OutOf(s);
    // With scale 0.25 and offset 0, position 1 maps to 4; a next change at 5 maps back to 1.75,
    // cut to 1, so 2 is returned.
    if (q == p) q = AddSaturated(p, 1);  // several source positions on one: still move on
    *position = q;
    return result;
}

BOOL CDataProcessor::PrevRun(const void* mask, int64_t* position, void* value) {
    IBasicDataManager* source = Source();
    if (!source || !position || !value) return FALSE;
    const Mapping m = mapping_.Load();
    const int64_t p = *position;
    int64_t s = m.Into(p);
    // Nothing lies before the source's start: the position becomes 0 and value is left untouched.
    if (s <= 0) {
        *position = 0;
        return FALSE;
    }
    const BOOL result = source->PrevRun(mask, &s, value);
    int64_t q = m.OutOf(s);
    if (q == p) q = SubSaturated(p, 1);
    *position = q;
    return result;
}

BOOL CDataProcessor::GetEnd(int64_t* end) {
    IBasicDataManager* source = Source();
    if (!source || !end) return FALSE;
    const BOOL result = source->GetEnd(end);
    *end = mapping_.Load().OutOf(*end);
    return result;
}

BOOL CDataProcessor::GetRangeMinMax(const void* mask, int64_t begin, int64_t end,
                                    ValueBuffer* buffer) {
    IBasicDataManager* source = Source();
    if (!source) return FALSE;
    const Mapping m = mapping_.Load();
    // Both ends go through the same pair, so a configuration change in between cannot distort the
    // range.
    return source->GetRangeMinMax(mask, m.Into(begin), m.Into(end), buffer);
}

BOOL CDataProcessor::FindRun(int64_t position, uint64_t* run) {
    IBasicDataManager* source = Source();
    return source ? source->FindRun(mapping_.Load().Into(position), run) : FALSE;
}

BOOL CDataProcessor::GetRunPosition(uint64_t run, int64_t* position) {
    IBasicDataManager* source = Source();
    if (!source || !position) return FALSE;
    const BOOL result = source->GetRunPosition(run, position);
    *position = mapping_.Load().OutOf(*position);
    return result;
}

BOOL CDataProcessor::GetRunValue(uint64_t run, void* value) {
    IBasicDataManager* source = Source();
    if (!source) return FALSE;
    // The key is a position.
    const int64_t key = mapping_.Load().Into(static_cast<int64_t>(run));
    return source->GetRunValue(static_cast<uint64_t>(key), value);
}

BOOL CDataProcessor::GetLast(int64_t* position, void* value) {
    IBasicDataManager* source = Source();
    if (!source || !position) return FALSE;
    const BOOL result = source->GetLast(position, value);
    *position = mapping_.Load().OutOf(*position);
    return result;
}

// Passed to the source unchanged.
BOOL CDataProcessor::GetRunCount(uint64_t* count) {
    IBasicDataManager* source = Source();
    return source ? source->GetRunCount(count) : FALSE;
}

BOOL CDataProcessor::GetValueName(uint32_t category, const uint64_t* value, std::wstring* name) {
    IBasicDataManager* source = Source();
    return source ? source->GetValueName(category, value, name) : FALSE;
}

BOOL CDataProcessor::GetInfo(std::wstring* info) {
    IBasicDataManager* source = Source();
    return source ? source->GetInfo(info) : FALSE;
}

BOOL CDataProcessor::Query(const wchar_t* request, std::wstring* answer) {
    IBasicDataManager* source = Source();
    return source ? source->Query(request, answer) : FALSE;
}

}  // namespace Orvane3::bexlan
