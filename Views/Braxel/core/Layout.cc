/*
 * Boxes are placed depth first in window pixels and converted to chart coordinates, each call
 * returning the first free y below its subtree for the next sibling or root.
 */
#include "Views/Braxel/core/Layout.h"

#include <algorithm>
#include <functional>

#include "common/flowchart/LayoutGraph.h"

namespace flowchart {

void CShapeAlgorithm::Layout() {
    LayoutGraph graph(chart_);
    auto& nodes = graph.nodes;
    const int32_t column = graph.widest + 100;
    std::function<int32_t(int, int32_t, int32_t)> place = [&](int n, int32_t x, int32_t y) {
        LayoutNode& node = nodes[n];
        // Marked before the children are visited, so a cycle ends here instead of recursing
        // forever.
        node.placed = true;
        int32_t w = node.box->rect.Width();
        int32_t h = node.box->rect.Height();
        Point c = view_.ToChart({x + w / 2, y + h / 2});
        node.box->MoveCenterTo(c.x, c.y);
        int32_t next = y + h + 50;
        for (int s : node.children) {
            if (!nodes[s].placed) y = place(s, x + column, y);
        }
        return std::max(y, next);
    };
    int32_t y = 10;
    for (int r : graph.roots) {
        if (!nodes[r].placed) y = place(r, 10, y);
    }
}

}  // namespace flowchart
