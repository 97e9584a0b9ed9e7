// The input-bus list of an analysis node (find, measure, statistics): one option text per bus
// linked into the node's first input ("source node name.bus name"), the ";"-joined list of
// them for the property sheets' combos, and the look-ups from an option text to the bus's
// data id and from a data id back to its text or its data types.
//
// Threads: the node rebuilds the list on the user-interface thread (link changes, sheets)
// while its workers look buses up on their own threads, so every operation takes the list's
// own lock.  No call leaves the object while that lock is held: the node's input records and
// the project (for node names) are asked first, and the result is then taken over under it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/types.h"

class CBaseDevice;

class CBusList {
public:
    CBusList() = default;
    CBusList(const CBusList&) = delete;
    CBusList& operator=(const CBusList&) = delete;

    // The node whose first input the list shows (and through whose host node names are
    // asked); set when the node is created.
    void SetOwner(CBaseDevice* owner);

    // Builds the list text anew from the connections of the first input, in link order;
    // declared buses only.  Map entries are added or overwritten, never removed: a text that
    // was once listed keeps the last data id it was given.  TRUE.
    BOOL RebuildBusList();
    // The list text; rebuilt first when it is empty (not built yet or out of date).
    std::wstring GetListText();
    // The data id behind an option text; FALSE (id untouched) when the text was never listed.
    BOOL FindBusId(const std::wstring& text, uint32_t& id) const;
    // The option text of the first connection whose bus has the data id, when that bus is
    // still declared (later connections are not examined).  Empties the list text, so the
    // next reader rebuilds it.
    BOOL GetBusFullName(uint32_t id, std::wstring& text);
    // The same search; DATATYPE and CHILDTYPE of the bus.  Empties the list text.
    BOOL GetBusType(uint32_t id, std::wstring& dataType, std::wstring& childType);
    // The name of a node of the project; empty for a node the project does not hold.
    std::wstring GetSourceName(uint32_t node) const;

    // The item's rule for its bus: a stored option text that is in the list stays (FALSE);
    // otherwise the item takes the first option and its data id (TRUE: it changed).
    BOOL ChooseBus(std::wstring& text, uint32_t& id);

private:
    // One connection of the first input as the list needs it.
    struct Source {
        uint32_t node = 0;
        std::wstring busName, dataType, childType;
        uint32_t dataId = 0;
        bool declared = false;
    };
    template <class F>
    void ForEachSource(F&& f) const;
    bool FindSource(uint32_t id, Source& found) const;

    CBaseDevice* owner_ = nullptr;
    mutable std::mutex lock_;
    std::map<std::wstring, uint32_t> ids_;
    std::wstring text_;
};
