// Wide text of the libraries as Qt shows it: the one conversion of the user-interface code.
// Header-only; include it only where Qt is linked.
#pragma once

#include <QString>
#include <string_view>

// The text as a QString (UTF-32 wide characters to UTF-16).
inline QString Q(std::wstring_view text) {
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}
