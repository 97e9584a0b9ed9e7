// Links between the nodes of a project and the project's link table: checks of new and
// changed links (no link from a node to itself, no cycle, no duplicate), the implicit links
// across transparent nodes and the automatic links from every user node to every built-in
// node.  Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Orvane/framework/GraphicAnalyser.h"
#include "Orvane/framework/ProjectHost.h"
#include "platform/types.h"

class CBaseDevice;
class CLinkTable;

// Id ranges.
inline constexpr uint32_t kUnsetEnd = 0xFFFFFFFFu;  // no node at a link end
inline constexpr uint32_t kFirstUserNodeId = 101;
inline constexpr uint32_t kLastUserNodeId = 0xFFFFFF;
inline constexpr uint32_t kFirstLinkId = 0x1000000;  // user, wizard, loaded, implicit links
inline constexpr uint32_t kLastLinkId = 0x1FFFFFF;
inline constexpr uint32_t kFirstAutoLinkId = 0x2000000;  // user node -> built-in node, unsaved
inline bool IsNodeId(uint32_t id) {
    return id < kFirstLinkId;
}

// Link kinds (VTYPE).
enum : uint32_t {
    LINK_DATA = 1,        // bit 0: bind buses
    LINK_IMPLICIT = 8,    // bit 3: implicit (messages only, not saved, no cycle check)
    LINK_VTYPE_FULL = 7,  // data and messages
    LINK_VTYPE_IMPLICIT = 14,
    LINK_VTYPE_CUT = 1,  // a cut implicit link
};

// Link state bits.
enum : uint32_t {
    LINK_STATE_DATA = 1,      // at least one bus bound
    LINK_STATE_FORWARD = 2,   // a message subscribed from the sending to the receiving node
    LINK_STATE_BACKWARD = 4,  // one subscribed the other way
};

class CDeviceLink {
public:
    uint32_t from = kUnsetEnd;
    uint32_t to = kUnsetEnd;
    uint32_t vtype = 0;
    uint32_t id = 0;
    uint32_t state = 0;
    std::wstring text;  // "<ITEM TYPE="LINK" VTYPE="%d" FROM="%d" TO="%d" />"
    CLinkTable* project = nullptr;

    // Undoes the old ends' subscriptions and bindings and makes the new ones; FALSE when
    // nothing changed, else the result of Connect.
    BOOL SetEnds(uint32_t newFrom, uint32_t newTo, uint32_t newVtype);
    // FROM, TO and VTYPE of the text's root element (a missing end stays, a missing VTYPE is
    // 7); FALSE for text that does not parse or holds an unreadable value.
    BOOL Load(const std::wstring& linkText);
    BOOL Connect();
    void ConnectMessages(CBaseDevice* fromNode, CBaseDevice* toNode);
    void ConnectData(CBaseDevice* fromNode, CBaseDevice* toNode);
};

class CLinkTable {
public:
    explicit CLinkTable(INodeDirectory* nodes) : nodes_(nodes) {}
    // Destroys the records without touching the nodes (they may be gone already).
    ~CLinkTable() = default;

    CBaseDevice* FindDevice(uint32_t id) const;
    CDeviceLink* FindLink(uint32_t id) const;
    const std::map<uint32_t, std::unique_ptr<CDeviceLink>>& Links() const { return links_; }

    // A record under the next link id (which the caller then increments).
    CDeviceLink* NewLinkRecord();
    uint32_t NextLinkId() const { return nextLinkId_; }
    void IncrementLinkId();
    void SetNextLinkIdForTest(uint32_t id) { nextLinkId_ = id; }
    // A validated link from -> to (VTYPE 7): its id, or 0 when refused.
    uint32_t CreateLink(uint32_t from, uint32_t to);
    // The link text (ITEM with FROM, TO, VTYPE) may be given to the link: no self link, no
    // cycle, no duplicate; a text with an unset end is always accepted.
    BOOL ValidateLink(uint32_t linkId, const std::wstring& linkText);
    BOOL IsDuplicateLink(uint32_t linkId, uint32_t from, uint32_t to, uint32_t vtype) const;
    BOOL WouldCycle(uint32_t linkId, uint32_t from, uint32_t to);
    std::set<uint32_t> ExpandUpstream(std::set<uint32_t> ids) const;
    std::set<uint32_t> ExpandDownstream(std::set<uint32_t> ids) const;
    void ConnectImplicit(const std::set<uint32_t>& sources, const std::set<uint32_t>& sinks);
    void DisconnectImplicit(const std::set<uint32_t>& sources, const std::set<uint32_t>& sinks);

    // The configuration view's operations on links.
    BOOL UpdateLink(uint32_t linkId, const std::wstring& linkText);
    BOOL RemoveLink(uint32_t linkId);
    // Removing a node: its user links keep their other end; the implicit links through it are
    // cut and those that end at it go.  Then, once the node is gone, its automatic links are
    // destroyed.
    void UnlinkNode(uint32_t node);
    void RemoveAutomaticLinks(uint32_t node);
    // Bit 0: some output of `from` rule-matches some input of `to`; bit 1: some message can
    // pass between them.  No link is made.
    int CanConnect(uint32_t from, uint32_t to) const;
    // Links from a new user node to every built-in node (ids from 0 while nodes exist).
    void MakeAutomaticLinks(uint32_t node);
    // Undoes and destroys every link; link ids start again at 0x1000000 (the automatic-link
    // counter goes on).
    void Reset();

    // After a node reloaded its message table, output buses or input buses (requests 7, 8, 9).
    void ReconnectMessages(uint32_t node);
    void ReconnectOutputs(uint32_t node);
    void ReconnectInputs(uint32_t node);

    // The edges of every saved kind of link for the graph analysis (implicit links left out).
    LinkEdges Edges(uint32_t proposedLinkId, uint32_t proposedFrom, uint32_t proposedTo) const;

private:
    void Destroy(uint32_t linkId);
    // Replaces every transparent node of the set by the nodes that feed it (upstream) or
    // that it feeds, through chains of transparent nodes.
    std::set<uint32_t> Expand(std::set<uint32_t> ids, bool upstream) const;

    INodeDirectory* nodes_;
    std::map<uint32_t, std::unique_ptr<CDeviceLink>> links_;
    uint32_t nextLinkId_ = kFirstLinkId;
    GraphicAnalyser analyser_;
};

// The process-wide counter of automatic link ids, from 0x2000000, never reset.
uint32_t NextAutomaticLinkId();
