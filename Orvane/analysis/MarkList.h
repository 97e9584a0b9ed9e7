// The mark choices of the find and measure nodes: the full name of every mark ("group.mark",
// a trigger mark "capturing node.T") as the mark node lists it, the mark id behind each name,
// and a mark's property text and begin time, all asked of the mark node with its messages on
// behalf of the owning node.
//
// Threads: the owner refreshes the list from the user-interface thread (sheets) and from the
// threads that deliver the mark node's notices, so the names and the map are guarded by the
// object's own lock.  The requests to the mark node are sent without that lock held.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/types.h"

class CBaseDevice;

class CMarkList {
public:
    CMarkList() = default;
    CMarkList(const CMarkList&) = delete;
    CMarkList& operator=(const CMarkList&) = delete;

    // The node on whose behalf the messages are sent (it declares them and is subscribed to
    // the mark node).
    void SetOwner(CBaseDevice* owner);

    // Reads the mark node's list and rebuilds the names and the map; TRUE (also when no
    // answer came: both are then empty).
    BOOL QueryMarkList();
    // The mark's property text; empty when no answer came or the mark does not exist.
    std::wstring QueryMarkInfo(uint32_t id);
    // TRUE and the text when the mark node answered with one; FALSE, text untouched,
    // otherwise.
    BOOL TryQueryMarkInfo(uint32_t id, std::wstring& text);
    // The VALUE of the mark's "BEGIN" property (a time text); untouched when there is none.
    void QueryMarkBegin(uint32_t id, std::wstring& text);
    // The id of a full name as of the last QueryMarkList; FALSE (id untouched) when absent.
    BOOL FindMarkByFullName(const std::wstring& name, uint32_t& id) const;
    // A full name, or a mark's own name that only one mark bears: its id and full name.
    BOOL FindMarkByName(const std::wstring& name, uint32_t& id, std::wstring& fullName) const;
    // The full names joined by ";" (no trailing ";"), as of the last QueryMarkList.
    std::wstring GetNames() const;

private:
    CBaseDevice* Owner() const;

    CBaseDevice* owner_ = nullptr;
    mutable std::mutex lock_;
    std::map<std::wstring, uint32_t> ids_;
    std::wstring names_;
};
