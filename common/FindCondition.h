// The two texts of a search: the setup descriptor FINDITEM (which view edits a condition and
// how large its dialog is) and the condition document FINDINFO that the setup view writes and
// the finder reads.  Here are the document's reader and writer and the tests of one run
// against a condition, shared by the setup view and the finder.
//
// A value text is a masked value (decimal, "0x"/"h" hexadecimal, "b" binary, 'c'; "?" for
// don't-care digits) read as 64-bit numbers; a value that does not fit in 64 bits, like any
// other unreadable value, refuses the document with an error instead of reading as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane3 {

enum class FindKind : uint32_t { Data = 0, DataList = 1, Trend = 2, Custom = 3 };

inline constexpr const wchar_t* kFindKindNames[] = {L"DATA", L"DATALIST", L"THREND", L"CUSTOM"};
inline constexpr const wchar_t* kFindKindLabels = L"数据查找;数据队列;数据趋势;自定义";
inline constexpr const wchar_t* kFindSetupViewGuid = L"{3440ac95-ab2e-489d-b0e2-a39c22c019ad}";

// The FINDITEM text every logic finder answers.
std::wstring FindSetupItemText();

// One condition as its texts stand in the document (what the setup view edits).
struct FindConditionText {
    uint32_t dataType =
        0;  // data relation code 0 NONE, 1 =, 2 !=, 3 >, 4 <, 5 >=, 6 <=, 7 IN, 8 OUT
    std::wstring dataMin, dataMax;
    uint32_t timeType = 0;  // time relation code 0 NONE, 1 >=, 2 <=, 3 IN, 4 OUT
    std::wstring timeMin, timeMax;
};
struct FindTrendText {
    uint32_t useType = 0;  // trend relation code 0 =, 1 !=, 2 >, 3 <, 4 >=, 5 <=, 6 IN, 7 OUT
    bool useAbs = false;
    std::wstring dataMin, dataMax;
};
struct FindDocument {
    FindKind kind = FindKind::Data;
    std::wstring dataList;  // the DATALIST attribute
    std::vector<FindConditionText> conditions;
    FindTrendText trend;
};

// Builds the FINDINFO document (declaration line first).
std::wstring WriteFindDocument(const FindDocument& doc);
// One condition element as the property view shows it: its caption "查找<index>信息" (no
// index when `index` is negative).
std::wstring FindConditionElement(const FindConditionText& c, int index);
std::wstring FindTrendElement(const FindTrendText& t);

// Reads a FINDINFO document.  `exactNames` matches INFO names exactly in the trend element
// (the finder) instead of by containment (the setup view).  false, with the reason in `error`,
// for a text that does not parse.
bool ReadFindDocument(std::wstring_view text, FindDocument& doc, std::wstring& error,
                      bool exactNames = true);

// The setup view's corrections of an edited condition.  The data check empties an unreadable
// value and exchanges the IN/OUT bounds when the first is the greater; the time check turns a
// zero or unreadable time into "0s", writes a time without the unit "s" in the canonical form
// and exchanges the IN/OUT bounds when the second is the smaller.  Each answers 1 when the
// texts stay as entered, 0 when it corrected them.
int CheckConditionData(FindConditionText& c);
int CheckConditionTime(FindConditionText& c);
// Accepts a data list ("1;x;3": pieces split at ";" and ","): one condition "= piece" for every
// piece that reads as a value.  0 for an empty text (nothing changes); 1 when every piece was
// read (`listText` is the text as entered); 2 when some were dropped (`listText` is the cleaned
// text, "1;3;", to be written back into the edit).
int AcceptDataList(const std::wstring& text, std::vector<FindConditionText>& conditions,
                   std::wstring& listText);

// A condition in search form: values as unsigned 64-bit numbers, times in samples.
struct SearchCondition {
    uint16_t dataType = 0;
    uint16_t timeType = 0;
    uint64_t a = 0;  // the value, its don't-care bits cleared
    uint64_t b = 0;  // the care mask of A for codes 1 and 2, else the second value
    int64_t t1 = 0;
    int64_t t2 = 0;

    bool ValueMatches(uint64_t v) const {
        switch (dataType) {
            case 0:
                return true;
            case 1:
                return (v & b) == a;
            case 2:
                return (v & b) != a;
            case 3:
                return v > a;
            case 4:
                return v < a;
            case 5:
                return v >= a;
            case 6:
                return v <= a;
            case 7:
                return a <= v && v <= b;
            case 8:
                return v < a || v > b;
            default:
                return true;
        }
    }
    bool DurationMatches(int64_t d) const {
        switch (timeType) {
            case 0:
                return true;
            case 1:
                return d >= t1;
            case 2:
                return d <= t1;
            case 3:
                return t1 <= d && d <= t2;
            case 4:
                return d < t1 || d > t2;
            default:
                return true;
        }
    }
    bool Matches(uint64_t v, int64_t d) const { return ValueMatches(v) && DurationMatches(d); }
    // The bits the value test looks at: a run walk may jump over every change of the others
    // while the test fails (all ones for the codes that read every bit).
    uint64_t ValueMask() const {
        if (dataType == 0 || dataType > 8) return 0;
        return (dataType == 1 || dataType == 2) ? b : ~uint64_t{0};
    }
};

struct TrendCondition {
    uint32_t useType = 0;
    bool useAbs = false;
    int64_t l1 = 0;
    int64_t l2 = 0;

    bool Matches(int64_t d) const {
        if (useAbs && d < 0) d = static_cast<int64_t>(0 - static_cast<uint64_t>(d));
        switch (useType) {
            case 0:
                return d == l1;
            case 1:
                return d != l1;
            case 2:
                return d > l1;
            case 3:
                return d < l1;
            case 4:
                return d >= l1;
            case 5:
                return d <= l1;
            case 6:
                return l1 <= d && d <= l2;
            case 7:
                return d < l1 || d > l2;
            default:
                return true;
        }
    }
};

// The search form of a condition at `frequency` samples per second; false, with the reason,
// for a value or time the condition uses that is empty or cannot be read.
bool ToSearchCondition(const FindConditionText& c, double frequency, SearchCondition& out,
                       std::wstring& error);
bool ToTrendCondition(const FindTrendText& t, TrendCondition& out, std::wstring& error);

}  // namespace Orvane3
