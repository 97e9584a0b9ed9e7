// The frame's own time texts ("1.5us", "250ms"), used in its tool bar, tooltips, lens scale,
// range selection, ruler and navigator.  They differ from FormatTimeText of common/xml/XmlValue.h,
// which the frame uses only for texts it sends to other nodes: the formatter fails below one
// picosecond, and the parser requires a unit and a number.  Locale-free both ways.
#pragma once

#include <string>
#include <string_view>

namespace Orvane3 {

// A magnitude of at most 1e-20 gives "0s"; seconds keep 12 significant digits, ms 9, us 6,
// ns 3, ps 6.  False (text untouched) for magnitudes below one picosecond.
bool FormatFrameTimeText(double seconds, std::wstring& text);
// The text, or empty when it cannot be formatted.
std::wstring FrameTimeText(double seconds);
// A number immediately followed by s, ms, us, ns or ps (any case); leading blanks allowed.
// False, `seconds` untouched, for a text without a unit, without digits ("ms"), with anything
// between the number and the unit, or shorter than two characters.
bool ParseFrameTimeText(std::wstring_view text, double& seconds);

}  // namespace Orvane3
