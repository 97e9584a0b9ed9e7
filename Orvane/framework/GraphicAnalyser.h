// Order and cycle analysis of the directed graph that the links of a project form between
// its nodes.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <utility>

#include "platform/types.h"

// Edges by sending node id: (receiving node id, link id).  Edges with the same sending node
// keep the order in which they were inserted.
using LinkEdges = std::multimap<uint32_t, std::pair<uint32_t, uint32_t>>;

class GraphicAnalyser {
public:
    virtual ~GraphicAnalyser() = default;
    // Appends to `out` an order in which every link comes after both of its nodes and every
    // node after the nodes that feed it: the roots of each pass, then the links between
    // nodes already listed, pass by pass, then the nodes that only receive and the remaining
    // links.  `edges` is emptied.  On a cycle `out` is emptied completely and the result is
    // FALSE.
    virtual BOOL Analyse(LinkEdges& edges, std::list<uint32_t>& out);
    // TRUE when the graph has a cycle; `edges` is emptied.
    virtual BOOL HasCycle(LinkEdges& edges);
};
