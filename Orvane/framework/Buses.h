// Input and output bus records of a node and the matching of inputs against the outputs of a
// linked node.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

class CBaseDevice;

// What an output bus record holds.
struct OutBusInfo {
    std::wstring name, caption, tip, dataType, childType, busType;
    std::wstring displayCaption;  // the name shown to other nodes; CAPTION at first
    uint32_t dataId = 0;          // the data set the module writes for the bus
    bool present = true;          // the last reading of the info declared it
    std::wstring xml;
};

// An output bus.  Other nodes' inputs hold it while they are connected to it, and delivery
// threads read its consumers, so it guards itself.
class OutBusRecord {
public:
    explicit OutBusRecord(OutBusInfo info) : info_(std::move(info)) {}
    OutBusInfo Info() const;
    uint32_t DataId() const;
    bool Present() const;
    void SetPresent(bool present);
    void SetDisplayCaption(const std::wstring& caption);
    // Takes over CAPTION, TIP, CHILDTYPE and BUSTYPE of a new reading.
    void Refresh(const OutBusInfo& reading);
    // Appends the node unless present; TRUE.
    BOOL AddConsumer(uint32_t node);
    // Removes its first occurrence; FALSE when absent.
    BOOL RemoveConsumer(uint32_t node);
    std::vector<uint32_t> Consumers() const;

private:
    mutable std::mutex lock_;
    OutBusInfo info_;
    std::vector<uint32_t> consumers_;
};

// One source of an input: a linked node's output bus.
struct BusConnection {
    uint32_t sourceNode = 0;
    std::shared_ptr<OutBusRecord> source;
    uint32_t reserved = 0;
    bool enabled = true;  // used by group inputs
};

// An input bus.  Owned by its node and guarded by the node's bus lock.
struct InBusRecord {
    std::wstring name, caption, tip, dataType, childType, matchType, matchData, xml;
    bool present = true;
    uint32_t selected = 0;  // the connection an ordinary input uses
    std::vector<BusConnection> connections;
    std::wstring setupEntry;  // the input's last entry of the node's setup sheet
    // Group inputs: the sources (node, output bus NAME) the user left out.  A connection made
    // again to one of them (the source read its buses again, a project was opened) stays left
    // out; the choice goes with the link to that node.
    std::set<std::pair<uint32_t, std::wstring>> unused;

    // MATCHTYPE contains "GROUP" (so "NOT_GROUP" counts too): may use several connections.
    bool IsGroup() const;
    void RemoveConnectionsFrom(uint32_t node);
    // Leaves out (or takes in again) the connections from that node's output bus, now and
    // when they are made again.
    void SetUnused(uint32_t node, const std::wstring& output, bool unused);
    // The output bus names of that node the user left out.
    std::vector<std::wstring> UnusedOutputsOf(uint32_t node) const;
    bool HasConnection(uint32_t node, const OutBusRecord* source) const;
};

// The rule match of an output against an input (GROUP/NOT_GROUP, TYPE_MATCH, CHILD_MATCH,
// NOT_MATCH against MATCHDATA).
bool BusRuleMatch(const OutBusInfo& out, const InBusRecord& in);
// 0: no match; 1: already connected; 2: a new connection was appended to the input.
int MatchBus(InBusRecord& in, const std::shared_ptr<OutBusRecord>& out, uint32_t sourceNode);
