/*
 * Holds the bus records of nodes and decides which outputs of a linked node feed an input. An
 * output locks itself on each call and hands out copies, while an input has no lock of its own and
 * relies on its caller. MatchBus takes a snapshot of the output, tests it with BusRuleMatch unless
 * the types are equal, and appends the connection. The output's consumer list is not touched
 * there; the caller adds the consumer when MatchBus returns 2.
 */
#include "Orvane/framework/Buses.h"

#include <algorithm>

namespace {
bool Contains(const std::wstring& text, const wchar_t* part) {
    return text.find(part) != std::wstring::npos;
}
}  // namespace

OutBusInfo OutBusRecord::Info() const {
    std::lock_guard<std::mutex> g(lock_);
    return info_;
}

uint32_t OutBusRecord::DataId() const {
    std::lock_guard<std::mutex> g(lock_);
    return info_.dataId;
}

bool OutBusRecord::Present() const {
    std::lock_guard<std::mutex> g(lock_);
    return info_.present;
}

void OutBusRecord::SetPresent(bool present) {
    std::lock_guard<std::mutex> g(lock_);
    info_.present = present;
}

void OutBusRecord::SetDisplayCaption(const std::wstring& caption) {
    std::lock_guard<std::mutex> g(lock_);
    info_.displayCaption = caption;
}

// Name, data type, data id, presence and display caption stay as they were. The name in particular
// is the key under which inputs remember the outputs left out.
void OutBusRecord::Refresh(const OutBusInfo& reading) {
    std::lock_guard<std::mutex> g(lock_);
    info_.caption = reading.caption;
    info_.tip = reading.tip;
    info_.childType = reading.childType;
    info_.busType = reading.busType;
}

BOOL OutBusRecord::AddConsumer(uint32_t node) {
    std::lock_guard<std::mutex> g(lock_);
    if (std::find(consumers_.begin(), consumers_.end(), node) == consumers_.end())
        consumers_.push_back(node);
    return TRUE;
}

BOOL OutBusRecord::RemoveConsumer(uint32_t node) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::find(consumers_.begin(), consumers_.end(), node);
    if (it == consumers_.end()) return FALSE;
    consumers_.erase(it);
    return TRUE;
}

// Returns a copy, so the caller can walk it without the lock while consumers come and go.
std::vector<uint32_t> OutBusRecord::Consumers() const {
    std::lock_guard<std::mutex> g(lock_);
    return consumers_;
}

bool InBusRecord::IsGroup() const {
    return Contains(matchType, L"GROUP");
}

void InBusRecord::RemoveConnectionsFrom(uint32_t node) {
    std::erase_if(connections, [node](const BusConnection& c) { return c.sourceNode == node; });
}

void InBusRecord::SetUnused(uint32_t node, const std::wstring& output, bool leaveOut) {
    // The set remembers the choice for connections made later; the loop below applies it to those
    // that exist now.
    if (leaveOut)
        unused.emplace(node, output);
    else
        unused.erase({node, output});
    for (BusConnection& c : connections)
        if (c.sourceNode == node && c.source->Info().name == output) c.enabled = !leaveOut;
}

std::vector<std::wstring> InBusRecord::UnusedOutputsOf(uint32_t node) const {
    std::vector<std::wstring> names;
    for (const auto& [n, output] : unused)
        if (n == node) names.push_back(output);
    return names;
}

bool InBusRecord::HasConnection(uint32_t node, const OutBusRecord* source) const {
    return std::any_of(connections.begin(), connections.end(), [&](const BusConnection& c) {
        return c.sourceNode == node && c.source.get() == source;
    });
}

bool BusRuleMatch(const OutBusInfo& out, const InBusRecord& in) {
    if (Contains(out.busType, L"GROUP") && Contains(in.matchType, L"NOT_GROUP")) return false;
    // Example: data type "A" and child type "B" with both TYPE_MATCH and CHILD_MATCH give "A_B",
    // which is looked for anywhere in the match data. With neither flag the pattern stays empty
    // and is always found, so the input accepts the output unless NOT_MATCH is set.
    std::wstring pattern;
    const bool typeMatch = Contains(in.matchType, L"TYPE_MATCH");
    if (typeMatch) pattern = out.dataType;
    if (Contains(in.matchType, L"CHILD_MATCH")) {
        if (typeMatch) pattern += L"_";
        pattern += out.childType;
    }
    const bool found = in.matchData.find(pattern) != std::wstring::npos;
    // NOT_MATCH inverts the test.
    return Contains(in.matchType, L"NOT_MATCH") ? !found : found;
}

int MatchBus(InBusRecord& in, const std::shared_ptr<OutBusRecord>& out, uint32_t sourceNode) {
    const OutBusInfo o = out->Info();
    const bool direct = in.dataType == o.dataType && in.childType == o.childType;
    if (!direct && !BusRuleMatch(o, in)) return 0;
    if (in.HasConnection(sourceNode, out.get())) return 1;
    // An output the user left out is still connected, but disabled, so the choice can be taken
    // back without linking again.
    const bool used = !in.unused.count({sourceNode, o.name});
    in.connections.push_back(BusConnection{sourceNode, out, 0, used});
    return 2;
}
