// The graph both chart layouts work on: every box a node (in list order), every link that
// names two boxes an edge; levels are the longest path from a source with links that close a
// cycle ignored, components the connected groups, each node's successors sorted by level and
// then list order, and the roots (level 0) ordered by component and then by their successor
// lists.  The layouts differ only in how they place the nodes.
#pragma once

#include <vector>

#include "common/flowchart/Shapes.h"

namespace flowchart {

struct LayoutNode {
    CShape* box = nullptr;
    int level = -1;
    int component = -1;
    bool placed = false;
    std::vector<int> children;
    std::vector<int> parents;
};

struct LayoutGraph {
    explicit LayoutGraph(const Chart& chart);

    std::vector<LayoutNode> nodes;
    std::vector<int> roots;
    int32_t widest = 0;  // the widest box, in chart units
};

}  // namespace flowchart
