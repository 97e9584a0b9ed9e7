// Typed values in XML attribute texts, the time text with a unit, and ";"-separated option
// lists.  These conversions are the file and wire format of project files, setup texts and
// property sheets; numbers are written and read with '.' whatever the process locale.
//
// A typed value is addressed through XmlValueRef, which can only be made from a variable whose
// C++ type fits the value code (checked at compile time), so a conversion never writes more
// bytes than the variable holds:
//
//     int32_t count = 0;
//     ParseTypedValue<XMLVALUE::INT32>(L"12", &count);
//     std::wstring text;
//     FormatTypedValue<XMLVALUE::TIME>(text, &seconds);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/types.h"

// Value codes of attribute texts.
enum class XMLVALUE : int32_t {
    INT8 = 1,     // int8_t                     "%d"
    INT16 = 2,    // int16_t                    "%d"
    INT32 = 3,    // int32_t                    "%d"
    INT64 = 4,    // int64_t                    "%lld"
    UINT8 = 5,    // uint8_t                    "%u"
    UINT16 = 6,   // uint16_t                   "%u"
    UINT32 = 7,   // uint32_t                   "%u"
    UINT64 = 8,   // uint64_t                   "%llu"
    BOOL = 9,     // bool                       "TRUE" / "FALSE"
    DOUBLE = 10,  // double                     shortest text that reads back exactly
    COLOR = 11,   // uint32_t (COLORREF)        "%d;%d;%d" of red, green, blue
    TIME = 12,    // double, seconds            time text that reads back exactly
    STRING = 13,  // std::wstring               the text itself
};

namespace xmlvalue_detail {

template <class T, std::size_t Size, bool Signed>
inline constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                   sizeof(T) == Size && std::is_signed_v<T> == Signed;

// Which C++ variables may carry a value of a code.
template <XMLVALUE Code, class T>
constexpr bool Accepts() {
    using U = std::remove_cv_t<T>;
    switch (Code) {
        case XMLVALUE::INT8:
            return kIsInteger<U, 1, true>;
        case XMLVALUE::INT16:
            return kIsInteger<U, 2, true>;
        case XMLVALUE::INT32:
            return kIsInteger<U, 4, true>;
        case XMLVALUE::INT64:
            return kIsInteger<U, 8, true>;
        case XMLVALUE::UINT8:
            return kIsInteger<U, 1, false>;
        case XMLVALUE::UINT16:
            return kIsInteger<U, 2, false>;
        case XMLVALUE::UINT32:
            return kIsInteger<U, 4, false>;
        case XMLVALUE::UINT64:
            return kIsInteger<U, 8, false>;
        case XMLVALUE::BOOL:
            return std::is_same_v<U, bool>;
        case XMLVALUE::DOUBLE:
            return std::is_same_v<U, double>;
        case XMLVALUE::COLOR:
            return kIsInteger<U, 4, false>;
        case XMLVALUE::TIME:
            return std::is_same_v<U, double>;
        case XMLVALUE::STRING:
            return std::is_same_v<U, std::wstring>;
    }
    return false;
}

}  // namespace xmlvalue_detail

// A caller's variable together with the code of the value it holds.  Made only by Of, which
// refuses (at compile time) a variable whose type does not fit the code.
class XmlValueRef {
public:
    template <XMLVALUE Code, class T>
    static XmlValueRef Of(T* variable) {
        static_assert(xmlvalue_detail::Accepts<Code, T>(),
                      "the variable's type does not fit this XMLVALUE code");
        return XmlValueRef(Code, const_cast<std::remove_cv_t<T>*>(variable));
    }

    XMLVALUE code() const { return code_; }
    void* variable() const { return variable_; }

private:
    XmlValueRef(XMLVALUE code, void* variable) : code_(code), variable_(variable) {}

    XMLVALUE code_;
    void* variable_;
};

// Converts the text and stores it in the variable; returns the value's size: 1, 2, 4 or 8 by
// the type, the text's length for STRING, and 0 for a TIME text with a format error (its number
// is stored all the same).  Numbers are never refused: a text without a number stores 0 and
// reports the normal size.  Integers up to 32 bits are read as a 32-bit number (saturating
// outside its range; a negative text read as unsigned wraps), of which INT8, INT16, UINT8 and
// UINT16 keep the low bits ("300" as INT8 is 44).  A COLOR component that is not read is 255.
std::size_t ParseTypedValue(std::wstring_view text, XmlValueRef value);
// Writes the value's text into `text` and returns its length.  DOUBLE and TIME are written so
// that they read back as exactly the same double.
std::size_t FormatTypedValue(std::wstring& text, XmlValueRef value);

template <XMLVALUE Code, class T>
std::size_t ParseTypedValue(std::wstring_view text, T* variable) {
    return ParseTypedValue(text, XmlValueRef::Of<Code>(variable));
}
template <XMLVALUE Code, class T>
std::size_t FormatTypedValue(std::wstring& text, const T* variable) {
    return FormatTypedValue(text, XmlValueRef::Of<Code>(variable));
}

// The error text of a time text that cannot be read.
inline constexpr const wchar_t* kTimeFormatError = L"时间格式不正确";

// A time for showing: the largest of s, ms, us, ns, ps that gives a mantissa of at least 1,
// with 12, 9, 6, 3 and 6 significant digits ("1.5ms", "250ps", "-20ms", "3600s"); "0s" below
// one picosecond.
std::wstring FormatTimeText(double seconds);
// A time for storing: the same unit as FormatTimeText where a mantissa in it reads back as the
// exact double, otherwise the shortest exact text in seconds ("1e-15s"); "nan" and "inf"
// without a unit.
std::wstring FormatTimeTextExact(double seconds);
// Reads a time text: a number, optionally followed directly (no blank) by s, ms, us, ns or ps
// in any case; a text without a unit is seconds.  An empty text is 0.  On a format error
// (no number, an unknown unit, anything else after the number) `error` receives
// kTimeFormatError and the number read so far is returned; otherwise `error` is emptied.
double ParseTimeText(std::wstring_view text, std::wstring& error);

// The item at a 0-based index of a ";"-separated list; empty past the last item.
void GetListItem(std::wstring_view list, std::wstring& item, int index);
// The 0-based index of the first whole item equal to `item`, -1 when there is none.
int FindListItem(std::wstring_view list, std::wstring_view item);
