// One alias table of the alias node as the views read it: a data value is shown by the alias
// whose pattern (a value with open digits) it matches.  A view gets the table from the alias
// node (OV_MSG_ALIAS_SUBSCRIBE) and calls it directly until it gives the subscription back
// (OV_MSG_ALIAS_RALEASE).  The calls may come from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace Orvane3 {

class IAliasChart {
public:
    // 0: TRUE with the alias's name, colours and show flag (0 or 1) when an alias matches the
    // value; FALSE with the outputs untouched otherwise.  Null outputs are skipped.
    virtual BOOL Lookup(uint32_t value, std::wstring* name, COLORREF* backColor,
                        COLORREF* textColor, BOOL* show) = 0;
    // 1: the name only.
    virtual BOOL GetName(uint32_t value, std::wstring* name) = 0;
    // 2: the colours only.
    virtual BOOL GetColors(uint32_t value, COLORREF* backColor, COLORREF* textColor) = 0;
    // 3: the show flag of the matching alias; 0 when none matches.
    virtual BOOL IsShown(uint32_t value) = 0;

protected:
    ~IAliasChart() = default;
};

}  // namespace Orvane3
