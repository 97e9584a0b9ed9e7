/*
 * Turns a chart's boxes and links into nodes that refer to each other by their index in `nodes`,
 * all within the constructor. Levels, components, successor order and roots are worked out in that
 * sequence, because sorting reads the final levels and ordering the roots reads components and
 * sorted successors. Nodes keep plain pointers to the chart's boxes, so those boxes must outlive
 * the graph.
 */
#include "common/flowchart/LayoutGraph.h"

#include <algorithm>
#include <functional>
#include <map>

namespace flowchart {

LayoutGraph::LayoutGraph(const Chart& chart) {
    std::map<int32_t, int> byId;
    for (const auto& shape : chart.Shapes()) {
        if (!shape->IsBox()) continue;
        // The size before the push is the index the node will get. On a duplicate id emplace keeps
        // the first box, so links never reach the later one.
        byId.emplace(shape->id, static_cast<int>(nodes.size()));
        LayoutNode n;
        n.box = shape.get();
        nodes.push_back(std::move(n));
        widest = std::max(widest, shape->rect.Width());
    }
    // Links naming a box that is no longer in the chart take no part.
    for (const auto& shape : chart.Shapes()) {
        if (shape->IsBox()) continue;
        const auto& line = static_cast<const CLine&>(*shape);
        auto from = byId.find(line.startId);
        auto to = byId.find(line.endId);
        if (line.startId == -1 || line.endId == -1 || from == byId.end() || to == byId.end()) {
            continue;
        }
        nodes[from->second].children.push_back(to->second);
        nodes[to->second].parents.push_back(from->second);
    }

    // `inWalk` marks the current path; an edge back into it closes a cycle and is skipped. A child
    // is walked again only when its level rises: with links A-C, A-B, B-C in that order, C gets 1,
    // then B gets 1 and raises C to 2.
    std::vector<bool> inWalk(nodes.size(), false);
    std::function<void(int)> walk = [&](int n) {
        inWalk[n] = true;
        for (int c : nodes[n].children) {
            if (inWalk[c]) continue;
            if (nodes[c].level < 0 || nodes[c].level < nodes[n].level + 1) {
                nodes[c].level = nodes[n].level + 1;
                walk(c);
            }
        }
        inWalk[n] = false;
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].parents.empty()) {
            nodes[i].level = 0;
            walk(static_cast<int>(i));
        }
    }
    // Nodes reachable only through a cycle.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].level < 0) {
            // The first such node in list order starts at level 0. A later walk can still raise
            // it, so roots are gathered only after all walks.
            nodes[i].level = 0;
            walk(static_cast<int>(i));
        }
    }

    int components = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].component >= 0) continue;
        std::vector<int> stack{static_cast<int>(i)};
        // Marking a node before it is expanded keeps it from being stacked twice.
        nodes[i].component = components;
        while (!stack.empty()) {
            int n = stack.back();
            stack.pop_back();
            for (const auto* list : {&nodes[n].children, &nodes[n].parents}) {
                for (int m : *list) {
                    if (nodes[m].component < 0) {
                        nodes[m].component = components;
                        stack.push_back(m);
                    }
                }
            }
        }
        ++components;
    }

    for (LayoutNode& n : nodes) {
        std::stable_sort(n.children.begin(), n.children.end(), [&](int a, int b) {
            if (nodes[a].level != nodes[b].level) return nodes[a].level < nodes[b].level;
            return a < b;
        });
    }

    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].level == 0) roots.push_back(static_cast<int>(i));
    }
    // Within one component the child indexes decide: {3, 5} goes before {4}, and {3} before {3,
    // 5}.
    auto before = [&](int a, int b) {
        if (nodes[a].component != nodes[b].component) {
            return nodes[a].component < nodes[b].component;
        }
        return std::lexicographical_compare(nodes[a].children.begin(), nodes[a].children.end(),
                                            nodes[b].children.begin(), nodes[b].children.end());
    };
    // Each position against every later root, swapping when the later one goes first.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        for (std::size_t j = i + 1; j < roots.size(); ++j) {
            if (before(roots[j], roots[i])) std::swap(roots[i], roots[j]);
        }
    }
}

}  // namespace flowchart
