// A property sheet read from property XML into a tree of items, and the rules of each item
// kind: how VALUE and the other attributes are read, what text an item shows and what value
// text it reports back.  No window is involved; the property grid shows these items.
//
// Property XML: every element is one entry (the root element included), whatever its tag;
// nesting under category elements gives the tree.  Attributes NAME, CAPTION, CTYPE, VALUE,
// OPTIONS, MIN, MAX, STEP, UNIT, FILEEXT, FILTER, TIP, ENABLE, EDITABLE and HIDE.  An item is
// addressed by the path of its element: "/TAG[@NAME="n"]" per element from the root down, the
// predicate only where the element has a NAME.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane3 {

enum class PropertyKind {
    Category,
    Combox,
    Edit,
    Enum,
    Color,
    Font,
    Size,
    Slider,
    Bool,
    Spin,
    File,
    Folder,
    Flags,
    Other,  // a kind outside the thirteen: shown read-only with its VALUE
};

// The kind of a CTYPE text (compared lower-cased; empty is a category).  "time" is edited as
// text; every other unknown kind is Other.
PropertyKind ParsePropertyKind(std::wstring_view ctype);

struct PropertyOption {
    std::wstring text;
    int64_t data = 0;  // the option's index, or for flags 1 << index
};
// OPTIONS split at every ";": each piece has the index of its position (empty pieces count
// but add no option).  For flags the data is 1 << index; options past bit 62 are left out,
// since no mask can hold them.
std::vector<PropertyOption> ParseOptions(std::wstring_view text, bool flags);

// The range, step, unit and display of a spin item.
struct SpinSetup {
    double value = 0;
    double min = 0;
    double max = 100;
    double step = 1;
    std::wstring unit;
    int decimals = 0;  // digits after the point, from the step
};
// VALUE, MIN, MAX, STEP (missing ones 0, 0, 100, 1); a step of 0 becomes 1, a range of 0 to 0
// becomes 0 to 100, and the value is brought into the range.
SpinSetup MakeSpinSetup(std::wstring_view value, std::wstring_view min, std::wstring_view max,
                        std::wstring_view step, std::wstring_view unit);
// The decimals a step needs: the digits after the point of its shortest exact decimal text,
// at most 10 (so 1 gives 0, 0.5 gives 1, 0.25 and 1.25 give 2, 1.1 gives 1).
int StepDecimals(double step);
// A number typed or produced by the arrows: at least the minimum, on the step grid that starts
// at the minimum, at most the maximum.
double SnapSpinValue(double value, const SpinSetup& spin);
// A click on the up (or down) arrow of a spin item showing `text`: the number plus (minus)
// the step, kept in the range and snapped to the step grid.
double SpinArrowValue(std::wstring_view text, bool up, const SpinSetup& spin);
// The number in the display format ("%.<decimals>f").
std::wstring FormatSpinNumber(double value, int decimals);
// What the item shows: the number in the display format, a blank, then the unit.
std::wstring SpinDisplayText(double value, const SpinSetup& spin);
// The text read as a number ("%lf": 0 when it holds none).
double ReadNumber(std::wstring_view text);

// A bool item's VALUE: "TRUE" in any letter case checks it.
bool ReadBoolValue(std::wstring_view value);

struct PropertyItem {
    PropertyItem* parent = nullptr;
    std::vector<std::unique_ptr<PropertyItem>> children;

    std::wstring path;
    std::wstring name;
    std::wstring caption;
    std::wstring ctype;  // lower-cased
    PropertyKind kind = PropertyKind::Category;
    std::wstring value;  // the VALUE text as the item holds it now
    std::wstring tip;
    bool enabled = true;       // ENABLE "0": read-only (a category then cannot be expanded)
    bool constrained = false;  // EDITABLE "0": only one of the options can be chosen
    bool expanded = true;      // categories
    std::vector<PropertyOption> options;
    int sliderMin = 0;
    int sliderMax = 100;
    SpinSetup spin;
    std::wstring fileExt;
    std::wstring filter;

    int Row() const;
};

struct PropertySheet {
    std::vector<std::unique_ptr<PropertyItem>> roots;
    std::map<std::wstring, std::wstring> kinds;  // path -> CTYPE (lower-cased)

    PropertyItem* Find(std::wstring_view path) const;
};

// Builds the sheet from property XML; false (with a reason) when the text does not parse.  A
// HIDE "1" element is left out with its subtree, and so is an element of an item kind that
// has no category above it.
bool BuildPropertySheet(std::wstring_view xml, PropertySheet& sheet, std::wstring* error = nullptr);

// What an item shows in its value column.
std::wstring DisplayText(const PropertyItem& item);
// What an item reports for the text it was given (an edit, a choice, a click): the value text
// for IPropertyAccess::SetProperty.  Enum and flags items take the option data as text; spin
// items snap the number and report it without the unit; bool items report "TRUE" or "FALSE";
// text items report the text with blanks trimmed at both ends.
std::wstring ReportedValue(const PropertyItem& item, std::wstring_view text);
// Blanks (space, tab, CR, LF) trimmed at both ends.
std::wstring TrimBlanks(std::wstring_view text);

}  // namespace Orvane3
