// The two XML streams of a project file that the project itself writes: "Relation.XML" (the
// saved nodes and links in their save order) and the "Connect.XML" of a link (the input
// selection of the link's receiving node).  Both hold the root element alone, without a
// declaration line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One ITEM of "Relation.XML": a node (type non-zero) or a link (type 0, with its ends).
//
// Beyond ID, TYPEID, STARTID and ENDID, which every reader of the format takes, a node's item
// keeps what the user chose and readers that do not know it pass over: the node's name (NAME,
// after TYPEID) and the captions given to its output buses (OUTBUS children with NAME and
// CAPTION).
struct RelationItem {
    std::wstring idText;  // the name of the item's child container
    int32_t id = 0;       // the id it had when saved
    uint32_t type = 0;
    int32_t start = -1;  // links: sending node, -1 unset
    int32_t end = -1;    // links: receiving node, -1 unset
    std::optional<std::wstring> name;                             // nodes
    std::vector<std::pair<std::wstring, std::wstring>> captions;  // nodes: (bus NAME, caption)
};

// One ITEM of "Connect.XML": an input bus and the output bus it uses (none when it uses none).
// A group input's item also names, in UNUSED children (SOURCE_NAME), the output buses of the
// link's sending node that the user left out; readers that do not know them pass over them.
struct ConnectItem {
    std::wstring inName;
    std::optional<std::wstring> sourceName;
    std::vector<std::wstring> unused;
};

// The most items "Relation.XML" may hold: far more than the modules and links of any project
// put together by hand, few enough to make and to report on in a moment.
inline constexpr size_t kMaxRelationItems = 10000;

std::wstring BuildRelationInfo(const std::vector<RelationItem>& items);
// False (items empty) when the text is no RELATION_INFO document or holds more than
// kMaxRelationItems items or bus captions (counted before the text is parsed, with a message).
// An ITEM whose numbers cannot be read is left out, with a message naming it.
bool ReadRelationInfo(const std::wstring& text, std::vector<RelationItem>& items,
                      std::vector<std::wstring>& messages);

std::wstring BuildConnectInfo(const std::vector<ConnectItem>& items);
// False (items empty) when the text is no CONNECT_INFO document or holds more than
// kMaxRelationItems items or left-out sources.
bool ReadConnectInfo(const std::wstring& text, std::vector<ConnectItem>& items);
