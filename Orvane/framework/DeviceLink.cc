/*
 * Binds nodes to each other through link records and keeps the table that owns these records. A
 * change of ends goes through CDeviceLink::SetEnds, which undoes the old pair, stores the new ends
 * and lets Connect subscribe messages and bind buses. CLinkTable checks a proposed link text
 * against its other links before loading it, and UpdateLink then adds or cuts implicit links where
 * an end is a transparent node. Erasing a record undoes nothing at the nodes, so code that erases
 * a bound link must also make the nodes drop each other.
 */
#include "Orvane/framework/DeviceLink.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "Orvane/framework/BaseDevice.h"
#include "Orvane/framework/InfoXml.h"
#include "platform/number.h"

namespace {

std::atomic<uint32_t> g_automatic_link_id{kFirstAutoLinkId};

std::wstring LinkText(uint32_t vtype, uint32_t from, uint32_t to) {
    auto d = [](uint32_t v) { return platform::FormatInt(static_cast<int32_t>(v)); };
    return L"<ITEM TYPE=\"LINK\" VTYPE=\"" + d(vtype) + L"\" FROM=\"" + d(from) + L"\" TO=\"" +
           d(to) + L"\" />";
}

// Reads an attribute that may be absent; false when present but unreadable.  Link texts write
// their numbers signed (LinkText: "-1" is an unset end), so a negative 32-bit number stands
// for its two's complement here, and only here.
bool ReadEnd(const XmlElement& e, const wchar_t* name, uint32_t& value) {
    auto t = e.Find(name);
    // An absent attribute counts as read and leaves the caller's default in place.
    if (!t || ParseUInt32Text(*t, value)) return true;
    int32_t signedEnd = 0;
    if (!ParseInt32Text(*t, signedEnd)) return false;
    value = static_cast<uint32_t>(signedEnd);
    return true;
}

}  // namespace

uint32_t NextAutomaticLinkId() {
    return g_automatic_link_id++;
}

// ---- CDeviceLink ----------------------------------------------------------------------

BOOL CDeviceLink::SetEnds(uint32_t newFrom, uint32_t newTo, uint32_t newVtype) {
    if (newFrom == from && newTo == to && newVtype == vtype) return FALSE;
    // The old nodes are looked up before from and to are overwritten; afterwards nothing would
    // tell which pair to undo.
    CBaseDevice* oldFrom = project ? project->FindDevice(from) : nullptr;
    CBaseDevice* oldTo = project ? project->FindDevice(to) : nullptr;
    from = newFrom;
    to = newTo;
    if (oldTo) {
        if (oldFrom) {
            oldFrom->DropNode(oldTo->GetId());
            oldTo->DropNode(oldFrom->GetId());
        }
        // A receiver that stays the same is applied once, after Connect below. One that loses the
        // link is not reached there, so it is applied here.
        if (oldTo->GetId() != newTo) oldTo->ApplyAllInBuses();
    }
    // The kind must be stored before Connect, because ConnectData reads its data bit to decide
    // whether to bind buses.
    vtype = newVtype;
    text = LinkText(vtype, from, to);
    const BOOL result = Connect();
    if (CBaseDevice* receiver = project ? project->FindDevice(to) : nullptr)
        receiver->ApplyAllInBuses();
    return result;
}

BOOL CDeviceLink::Load(const std::wstring& linkText) {
    std::optional<XmlElement> root = ParseRootElement(linkText);
    if (!root) return FALSE;
    // The defaults are the present ends, so a text that holds only TO moves that end and keeps the
    // other. Nothing is stored until all three values have been read.
    uint32_t f = from, t = to, v = LINK_VTYPE_FULL;
    if (!ReadEnd(*root, L"FROM", f) || !ReadEnd(*root, L"TO", t) || !ReadEnd(*root, L"VTYPE", v))
        return FALSE;
    return SetEnds(f, t, v);
}

BOOL CDeviceLink::Connect() {
    // ConnectMessages only adds bits, so the state has to start from zero. TRUE below means that
    // both nodes were found, not that anything was bound; the state bits tell that.
    state = 0;
    CBaseDevice* a = project ? project->FindDevice(from) : nullptr;
    CBaseDevice* b = project ? project->FindDevice(to) : nullptr;
    if (!a || !b) return FALSE;
    ConnectMessages(a, b);
    ConnectData(a, b);
    return TRUE;
}

void CDeviceLink::ConnectMessages(CBaseDevice* a, CBaseDevice* b) {
    const std::vector<MessageDef> sent = a->Messages();
    if (sent.empty() || b->Messages().empty()) return;
    for (const MessageDef& da : sent) {
        std::optional<MessageDef> db = b->FindMessage(da.name);
        if (!db) continue;
        // Messages are paired by name, but each side has its own id for them. If the message has
        // id 5 in a and 9 in b, a forward subscription registers b with 9 and a backward one
        // registers a with 5.
        const uint32_t dir = MessageDirections(da, *db);
        if ((dir & 1) && a->Subscribe(da.name, b->GetId(), db->id)) state |= LINK_STATE_FORWARD;
        if ((dir & 2) && b->Subscribe(da.name, a->GetId(), da.id)) state |= LINK_STATE_BACKWARD;
    }
}

void CDeviceLink::ConnectData(CBaseDevice* a, CBaseDevice* b) {
    // A full link (7) has bit 0 set and binds buses; an implicit one (14) does not and carries
    // messages only.
    if (!(vtype & LINK_DATA) || !a || !b) return;
    const auto outs = a->OutBuses();
    if (outs.empty() || b->InBusCount() == 0) {
        state &= ~LINK_STATE_DATA;
        return;
    }
    const uint32_t source = a->GetId();
    bool made = false;
    b->WithInBuses([&](std::vector<std::unique_ptr<InBusRecord>>& ins) {
        for (auto& in : ins) {
            // The input's connections from this sender are dropped and built anew, so calling this
            // again after a node read its buses again leaves no doubles. The choice of left-out
            // outputs survives, as it is kept apart from the connections.
            in->RemoveConnectionsFrom(source);
            for (const auto& out : outs) {
                if (!out->Present()) continue;
                if (MatchBus(*in, out, source) == 2) {
                    out->AddConsumer(b->GetId());
                    made = true;
                }
            }
        }
    });
    if (made)
        state |= LINK_STATE_DATA;
    else
        state &= ~LINK_STATE_DATA;
}

// ---- CLinkTable -----------------------------------------------------------------------

CBaseDevice* CLinkTable::FindDevice(uint32_t id) const {
    // Only ids below 0x1000000 are looked up, so an unset end gives null and callers need no test
    // of their own.
    return nodes_ && IsNodeId(id) ? nodes_->FindDevice(id) : nullptr;
}

CDeviceLink* CLinkTable::FindLink(uint32_t id) const {
    auto it = links_.find(id);
    return it == links_.end() ? nullptr : it->second.get();
}

CDeviceLink* CLinkTable::NewLinkRecord() {
    auto link = std::make_unique<CDeviceLink>();
    link->id = nextLinkId_;
    link->project = this;
    CDeviceLink* raw = link.get();
    links_[raw->id] = std::move(link);
    return raw;
}

void CLinkTable::IncrementLinkId() {
    // Link ids stay within 0x1000000 to 0x1FFFFFF; an id still in use is skipped.
    for (uint32_t n = 0; n <= kLastLinkId - kFirstLinkId; ++n) {
        nextLinkId_ = nextLinkId_ >= kLastLinkId ? kFirstLinkId : nextLinkId_ + 1;
        if (!links_.count(nextLinkId_)) return;
    }
}

uint32_t CLinkTable::CreateLink(uint32_t from, uint32_t to) {
    // The record must be in the table before the check, because Edges puts the proposed ends in
    // place of an existing record's. Without it the new edge would be missing from the cycle test.
    // When the check fails, the record goes and its id is used for the next link.
    CDeviceLink* link = NewLinkRecord();
    const std::wstring text = L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" +
                              platform::FormatUInt(from) + L"\" TO=\"" + platform::FormatUInt(to) +
                              L"\"></ITEM>";
    if (!ValidateLink(link->id, text)) {
        links_.erase(link->id);
        return 0;
    }
    link->Load(text);
    IncrementLinkId();
    return link->id;
}

BOOL CLinkTable::ValidateLink(uint32_t linkId, const std::wstring& linkText) {
    std::optional<XmlElement> root = ParseRootElement(linkText);
    if (!root) return FALSE;
    uint32_t from = kUnsetEnd, to = kUnsetEnd, vtype = 0;
    if (!ReadEnd(*root, L"FROM", from) || !ReadEnd(*root, L"TO", to) ||
        !ReadEnd(*root, L"VTYPE", vtype))
        return FALSE;
    // A link with an open end adds no edge, so it can neither close a cycle nor repeat another
    // link.
    if (from == kUnsetEnd || to == kUnsetEnd) return TRUE;
    if (from == to) return FALSE;
    if (WouldCycle(linkId, from, to) || IsDuplicateLink(linkId, from, to, vtype)) return FALSE;
    return TRUE;
}

BOOL CLinkTable::IsDuplicateLink(uint32_t linkId, uint32_t from, uint32_t to,
                                 uint32_t vtype) const {
    if (from == kUnsetEnd || to == kUnsetEnd || vtype == LINK_VTYPE_CUT) return FALSE;
    // The link itself is skipped, so an update that leaves its ends unchanged is not refused. The
    // kinds must be equal too: an implicit link between the same nodes does not block a full one.
    for (const auto& [id, l] : links_)
        if (id != linkId && l->from == from && l->to == to && l->vtype == vtype) return TRUE;
    return FALSE;
}

LinkEdges CLinkTable::Edges(uint32_t proposedLinkId, uint32_t proposedFrom,
                            uint32_t proposedTo) const {
    LinkEdges edges;
    for (const auto& [id, l] : links_) {
        if (l->vtype & LINK_IMPLICIT) continue;
        // The link under test appears with its proposed ends, not its present ones, so the result
        // is the graph as it would be after the change.
        const uint32_t f = id == proposedLinkId ? proposedFrom : l->from;
        const uint32_t t = id == proposedLinkId ? proposedTo : l->to;
        if (f != kUnsetEnd && t != kUnsetEnd) edges.emplace(f, std::make_pair(t, id));
    }
    return edges;
}

BOOL CLinkTable::WouldCycle(uint32_t linkId, uint32_t from, uint32_t to) {
    if (linkId == kUnsetEnd) return FALSE;
    // Example: with a link 101 -> 102 in the table, a proposed 102 -> 101 gives both edges and
    // thus a cycle.
    LinkEdges edges = Edges(linkId, from, to);
    return analyser_.HasCycle(edges);
}

// Works on the set until no transparent node is left in it; other nodes stay as they are. Example:
// with 101 -> 102 -> 103 and 102 transparent, {102} becomes {101} upstream and {103} downstream. A
// transparent node with nothing beyond it just disappears, so the result can be empty.
std::set<uint32_t> CLinkTable::Expand(std::set<uint32_t> ids, bool upstream) const {
    std::set<uint32_t> seen;
    for (;;) {
        auto it = std::find_if(ids.begin(), ids.end(), [&](uint32_t n) {
            CBaseDevice* d = FindDevice(n);
            return d && d->IsTransparent();
        });
        if (it == ids.end()) return ids;
        const uint32_t node = *it;
        ids.erase(it);
        // A node reached a second time is dropped without following its links again, which keeps a
        // ring of transparent nodes from looping forever.
        if (!seen.insert(node).second) continue;
        for (const auto& [id, l] : links_) {
            const uint32_t near = upstream ? l->to : l->from;
            const uint32_t far = upstream ? l->from : l->to;
            // Built-in nodes are left out; an unset end names no node and would only breed
            // links without ends.
            if (near == node && far > 100 && far != kUnsetEnd) ids.insert(far);
        }
    }
}

std::set<uint32_t> CLinkTable::ExpandUpstream(std::set<uint32_t> ids) const {
    return Expand(std::move(ids), true);
}

std::set<uint32_t> CLinkTable::ExpandDownstream(std::set<uint32_t> ids) const {
    return Expand(std::move(ids), false);
}

void CLinkTable::ConnectImplicit(const std::set<uint32_t>& sources,
                                 const std::set<uint32_t>& sinks) {
    for (uint32_t x : sources) {
        for (uint32_t y : sinks) {
            CDeviceLink* reuse = nullptr;
            for (const auto& [id, l] : links_) {
                if (!(l->vtype & LINK_IMPLICIT)) continue;
                // A link that already joins x and y is picked too. SetEnds then finds nothing
                // changed and returns, so repeated calls make no second link.
                if ((l->from == x && l->to == kUnsetEnd) || (l->from == kUnsetEnd && l->to == y) ||
                    (l->from == x && l->to == y)) {
                    reuse = l.get();
                    break;
                }
            }
            if (!reuse) {
                reuse = NewLinkRecord();
                IncrementLinkId();
            }
            reuse->SetEnds(x, y, LINK_VTYPE_IMPLICIT);
        }
    }
}

void CLinkTable::DisconnectImplicit(const std::set<uint32_t>& sources,
                                    const std::set<uint32_t>& sinks) {
    // The ids are collected first, since erasing from the map inside the loop over it would
    // invalidate the iterator.
    std::vector<uint32_t> cut;
    for (const auto& [id, l] : links_)
        if ((l->vtype & LINK_IMPLICIT) && sources.count(l->from) && sinks.count(l->to))
            cut.push_back(id);
    for (uint32_t id : cut) {
        // Must come before the erase: SetEnds is what makes the two nodes drop each other.
        links_[id]->SetEnds(kUnsetEnd, kUnsetEnd, LINK_VTYPE_CUT);
        // A cut implicit link is never reused; keeping it would only pile up links without
        // ends in the table and in saved projects.
        links_.erase(id);
    }
}

BOOL CLinkTable::UpdateLink(uint32_t linkId, const std::wstring& linkText) {
    if (IsNodeId(linkId)) return FALSE;
    CDeviceLink* link = FindLink(linkId);
    if (!link || !ValidateLink(linkId, linkText)) return FALSE;
    // Load overwrites the ends, and the old ones are needed to find the implicit links to cut.
    const uint32_t oldFrom = link->from, oldTo = link->to;
    link->Load(linkText);
    const uint32_t newFrom = link->from, newTo = link->to;
    if (newFrom == kUnsetEnd || newTo == kUnsetEnd) {
        // Each end is expanded away from the link, so the walk does not need the link that was
        // just opened. Example: opening 102 -> 103 behind 101 -> 102, with 102 transparent, gives
        // {101} and {103}, and the implicit link 101 -> 103 is cut.
        auto u = ExpandUpstream({oldFrom});
        auto d = ExpandDownstream({oldTo});
        if (!u.count(oldFrom) || !d.count(oldTo)) DisconnectImplicit(u, d);
    } else {
        auto u = ExpandUpstream({newFrom});
        auto d = ExpandDownstream({newTo});
        // An end missing from its own expansion was transparent and has been replaced. If both are
        // still there, the link joins two ordinary nodes and needs no implicit link.
        if (!u.count(newFrom) || !d.count(newTo)) ConnectImplicit(u, d);
    }
    return TRUE;
}

// Drops the record only; the caller takes care of the bindings at the nodes.
void CLinkTable::Destroy(uint32_t linkId) {
    links_.erase(linkId);
}

BOOL CLinkTable::RemoveLink(uint32_t linkId) {
    CDeviceLink* link = FindLink(linkId);
    if (IsNodeId(linkId) || !link) return FALSE;
    // Copied because the record is gone after Destroy, while both ends are still needed below.
    const uint32_t from = link->from, to = link->to;
    Destroy(linkId);
    CBaseDevice* a = FindDevice(from);
    CBaseDevice* b = FindDevice(to);
    if (a && b) {
        a->DropNode(to);
        b->DropNode(from);
        b->ApplyAllInBuses();
    }
    auto u = ExpandUpstream({from});
    auto d = ExpandDownstream({to});
    if (!u.count(from) || !d.count(to)) DisconnectImplicit(u, d);
    return TRUE;
}

// The node must still be in the directory here: SetEnds needs it to undo bindings, and the
// expansions need it to tell whether it is transparent.
void CLinkTable::UnlinkNode(uint32_t node) {
    // An implicit link stands only for the path through transparent nodes between its two
    // ends: it goes with either end instead of staying as a half link nobody drew, which
    // would be drawn on the canvas and saved with the project.
    std::vector<uint32_t> implicit;
    for (const auto& [id, l] : links_)
        if ((l->vtype & LINK_IMPLICIT) && (l->from == node || l->to == node))
            implicit.push_back(id);
    for (uint32_t id : implicit) {
        links_[id]->SetEnds(kUnsetEnd, kUnsetEnd, LINK_VTYPE_CUT);
        links_.erase(id);
    }
    std::vector<uint32_t> ids;
    for (const auto& [id, l] : links_) ids.push_back(id);
    for (uint32_t id : ids) {
        // Looked up afresh each time, because DisconnectImplicit may have erased records since the
        // ids were collected.
        CDeviceLink* l = FindLink(id);
        if (!l || l->from != node || id >= kFirstAutoLinkId) continue;
        const uint32_t oldTo = l->to;
        l->SetEnds(kUnsetEnd, oldTo, LINK_VTYPE_FULL);
        // Outgoing links are opened first, while the incoming ones still lead ExpandUpstream to
        // the nodes that feed this one.
        auto u = ExpandUpstream({node});
        if (!u.count(node)) DisconnectImplicit(u, {oldTo});
    }
    for (uint32_t id : ids) {
        CDeviceLink* l = FindLink(id);
        if (!l || l->to != node) continue;
        const uint32_t oldFrom = l->from;
        l->SetEnds(oldFrom, kUnsetEnd, LINK_VTYPE_FULL);
        auto d = ExpandDownstream({node});
        if (!d.count(node)) DisconnectImplicit({oldFrom}, d);
    }
}

void CLinkTable::RemoveAutomaticLinks(uint32_t node) {
    std::vector<uint32_t> ids;
    for (const auto& [id, l] : links_)
        if (id >= kFirstAutoLinkId && l->from == node) ids.push_back(id);
    for (uint32_t id : ids) {
        // Works with the node already gone: SetEnds would find no sender and skip the undoing, so
        // the built-in node is told directly to drop the id.
        if (CBaseDevice* builtin = FindDevice(links_[id]->to)) {
            builtin->DropNode(node);
            builtin->ApplyAllInBuses();
        }
        Destroy(id);
    }
}

int CLinkTable::CanConnect(uint32_t from, uint32_t to) const {
    CBaseDevice* a = FindDevice(from);
    CBaseDevice* b = FindDevice(to);
    if (!a || !b) return 0;
    int data = 0;
    const auto outs = a->OutBuses();
    b->WithInBuses([&](std::vector<std::unique_ptr<InBusRecord>>& ins) {
        for (const auto& out : outs)
            for (const auto& in : ins)
                if (BusRuleMatch(out->Info(), *in)) data = 1;
    });
    int messages = 0;
    for (const MessageDef& da : a->Messages())
        if (auto db = b->FindMessage(da.name))
            if (MessageDirections(da, *db)) messages = 1;
    // 0 to 3: for example 3 when both buses and messages fit, 2 when only messages do. A missing
    // node gives 0 as well.
    return data + 2 * messages;
}

void CLinkTable::MakeAutomaticLinks(uint32_t node) {
    // Stops at the first id without a node. With built-in nodes 0, 1 and 2, node 101 gets three
    // links.
    for (uint32_t i = 0; i < 100 && FindDevice(i); ++i) {
        auto link = std::make_unique<CDeviceLink>();
        link->id = NextAutomaticLinkId();
        link->project = this;
        CDeviceLink* raw = link.get();
        links_[raw->id] = std::move(link);
        // The new node must already be found by FindDevice, or Connect binds nothing.
        raw->SetEnds(node, i, LINK_VTYPE_FULL);
    }
}

void CLinkTable::Reset() {
    // Detaches the nodes that still exist before the records go; clearing the map alone would
    // leave their subscriptions and bus connections behind.
    for (auto& [id, l] : links_) l->SetEnds(kUnsetEnd, kUnsetEnd, LINK_VTYPE_FULL);
    links_.clear();
    nextLinkId_ = kFirstLinkId;
}

void CLinkTable::ReconnectMessages(uint32_t node) {
    std::vector<CDeviceLink*> touching;
    for (const auto& [id, l] : links_)
        if ((l->from == node || l->to == node) && FindDevice(l->from) && FindDevice(l->to))
            touching.push_back(l.get());
    // The reloaded node lost the subscriptions to its own messages; the other nodes still hold
    // their subscriptions of it under its old table, which would otherwise deliver twice.
    for (CDeviceLink* l : touching)
        FindDevice(l->from == node ? l->to : l->from)->DropSubscriber(node);
    for (CDeviceLink* l : touching) l->ConnectMessages(FindDevice(l->from), FindDevice(l->to));
}

void CLinkTable::ReconnectOutputs(uint32_t node) {
    for (const auto& [id, l] : links_) {
        if (l->from != node) continue;
        CBaseDevice* a = FindDevice(l->from);
        CBaseDevice* b = FindDevice(l->to);
        if (!a || !b) continue;
        l->ConnectData(a, b);
        b->ApplyAllInBuses();
    }
    // Pruning waits until the links are bound again, as ConnectData takes only outputs still
    // present.
    if (CBaseDevice* n = FindDevice(node)) n->PruneOutBuses();
}

void CLinkTable::ReconnectInputs(uint32_t node) {
    CBaseDevice* n = FindDevice(node);
    for (const auto& [id, l] : links_) {
        if (l->to != node) continue;
        CBaseDevice* a = FindDevice(l->from);
        if (!a || !n) continue;
        // Only links that end at the node matter here, since its inputs are fed by the senders of
        // those links.
        l->ConnectData(a, n);
        n->ApplyAllInBuses();
    }
    if (n) n->PruneInBuses();
}
