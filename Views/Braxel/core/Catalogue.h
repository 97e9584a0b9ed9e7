// The step functions a chart can hold ("Trigger\functions.xml" beside the program) and the bus
// list the host sends, from which the bus parameters of the steps take their choices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml/XMLDocument.h"

namespace flowchart {

inline constexpr const wchar_t* kDefaultCatalogue = L"Trigger\\functions.xml";

struct CatalogueEntry {
    uint32_t id = 0;
    std::wstring caption;
    std::wstring image;
};

class FunctionCatalogue {
public:
    FunctionCatalogue();
    // Loads a catalogue file relative to the program's folder (the default file for an empty
    // path).  False, the catalogue left empty, when it does not load.
    bool Load(std::wstring_view path);
    // Loads a catalogue text (the same contract as the file).
    bool LoadText(std::wstring_view text);
    // The entries in toolbox order.
    std::vector<CatalogueEntry> Entries() const;
    // The first `function` entry with the id: its XML text with the declaration and its
    // caption.  False when there is none.
    bool Function(uint32_t id, std::wstring& xml, std::wstring& caption) const;
    const std::wstring& LastError() const { return error_; }

private:
    CXMLDocument doc_;
    std::wstring error_;
};

struct BusItem {
    uint32_t id = 0;
    std::wstring name;
    std::wstring dataType;
    std::wstring childType;
    std::wstring value;
    std::wstring type;
};

// Reads the bus list text (any root; one child per bus).  False when the text does not parse;
// `items` is then empty.
bool ParseBusList(std::wstring_view text, std::vector<BusItem>& items);

// Rewrites the `OPTIONS` of every bus parameter of a function from the bus list: the names of
// the buses whose `CHILDTYPE` contains the parameter's `BUSTYPE`, each followed by ";" (an
// empty `BUSTYPE` gives no options).  Their `VALUE`s, the channel masks, go the same way into
// `BUSMASKS`, so that a step generates the masks of its choices (the compiler knows no bus
// names) also when it is read from a file before a bus list came.  An empty list or a text
// that does not load comes back unchanged.
std::wstring RefreshBusOptions(const std::wstring& functionXml, const std::vector<BusItem>& buses);

// Sets `VALUE` of the first element anywhere in the function whose `NAME` is `name`; the new
// text carries the declaration.  False (text unchanged) when the text does not load or no
// element has that name.
bool SetFunctionValue(std::wstring& functionXml, std::wstring_view name, std::wstring_view value);

}  // namespace flowchart
