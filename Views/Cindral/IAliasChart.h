// One alias table of the alias node as a bus row reads it: data values mapped to a name, a
// background colour, a text colour and a show flag.  The alias node hands it to a row that
// subscribed to the table ("OV_MSG_ALIAS_SUBSCRIBE") and keeps it valid until the row gives
// the subscription back ("OV_MSG_ALIAS_RALEASE").
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace Orvane3 {

class IAliasChart {
public:
    // TRUE with the alias's name, colours and show flag (0 or 1) when an alias matches the
    // value; FALSE with the outputs untouched otherwise.
    virtual BOOL Lookup(uint32_t value, std::wstring* name, COLORREF* back, COLORREF* text,
                        uint32_t* show) = 0;
    virtual BOOL GetName(uint32_t value, std::wstring* name) = 0;
    virtual BOOL GetColors(uint32_t value, COLORREF* back, COLORREF* text) = 0;
    virtual uint32_t IsShown(uint32_t value) = 0;

protected:
    ~IAliasChart() = default;
};

}  // namespace Orvane3
