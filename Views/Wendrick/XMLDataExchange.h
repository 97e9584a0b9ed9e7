// Binds named, typed variables to the attributes of one XML element and copies values between
// them both ways.  The frame binds "splitterpos" to its splitter position; the control owns one
// for its `wavectrl` options element.  Integer, colour and string texts are the typed values of
// common/xml/XmlValue.h (locale-free).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/xml/XMLDocument.h"

namespace Orvane3 {

// The exchange's own type codes.
enum XmlExchangeType : int32_t {
    XDX_INT8 = 1,
    XDX_INT16 = 2,
    XDX_INT32 = 3,
    XDX_INT64 = 4,
    XDX_UINT8 = 5,
    XDX_UINT16 = 6,
    XDX_UINT32 = 7,
    XDX_UINT64 = 8,
    XDX_COLOR = 9,    // COLORREF, "r;g;b"
    XDX_FONT = 10,    // FrameFont, "face;12pt;bold"
    XDX_STRING = 11,  // std::wstring
};

// The font description a font text fills (what the frame keeps of a font).
struct FrameFont {
    std::wstring face;   // at most 31 characters
    int32_t height = 0;  // cell height in pixels
    int32_t weight = 0;  // 400 regular, 700 bold
};

// The vertical pixels per inch of the screen, used by font texts (96 until set).
void SetExchangeDpi(int dpi);
int ExchangeDpi();

class CXMLDataExchange {
public:
    CXMLDataExchange() = default;
    virtual ~CXMLDataExchange() = default;
    // Whether the value may be stored; this class always agrees.
    virtual bool OnValueChanging(const std::wstring& name, int32_t type, const void* value,
                                 intptr_t context1, intptr_t context2);

    // 0, nothing changed, when the name is bound already; else 1.
    int BindInt(const std::wstring& name, int32_t* variable);
    int Bind(const std::wstring& name, int32_t type, void* variable);

    // Copies every bound name's attribute of the element into its variable.
    void ReadElement(const CXMLDocument& doc, XmlNodeId element);
    // Loads the template into `doc` and writes every bound variable into its root element;
    // false when the template does not parse.
    bool WriteElement(std::wstring_view templateText, CXMLDocument& doc);
    // Stores one text into the variable bound to the name (an unbound name is ignored).
    bool StoreValue(const std::wstring& name, std::wstring_view text, intptr_t context1 = 0,
                    intptr_t context2 = 0);

    // The value of the text into the buffer (at least 8 bytes, or a FrameFont for fonts);
    // returns the bytes produced, 0 for strings and other codes.
    static int ParseValue(int32_t type, std::wstring_view text, void* buffer);
    // The text of the value; returns its length (0 for other codes).
    static int FormatValue(const void* value, std::wstring& text, int32_t type);

private:
    struct Binding {
        int32_t type;
        void* variable;
    };
    std::map<std::wstring, Binding> bindings_;
};

}  // namespace Orvane3
