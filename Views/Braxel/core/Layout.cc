#include "Views/Braxel/core/Layout.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace flowchart {

void CShapeAlgorithm::Layout() {
    struct Node {
        int level = -1;
        int component = -1;
        bool inWalk = false;
        bool placed = false;
        CShape* box = nullptr;
        std::vector<int> next;
        std::vector<int> prev;
    };
    std::vector<Node> nodes;
    std::map<int32_t, int> byId;
    int32_t widest = 0;
    for (const auto& shape : chart_.Shapes()) {
        if (!shape->IsBox()) continue;
        byId.emplace(shape->id, static_cast<int>(nodes.size()));
        Node n;
        n.box = shape.get();
        nodes.push_back(n);
        widest = std::max(widest, shape->rect.Width());
    }
    // Links naming a box that is no longer in the chart take no part.
    for (const auto& shape : chart_.Shapes()) {
        if (shape->IsBox()) continue;
        const auto& line = static_cast<const CLine&>(*shape);
        auto from = byId.find(line.startId);
        auto to = byId.find(line.endId);
        if (line.startId == -1 || line.endId == -1 || from == byId.end() || to == byId.end()) {
            continue;
        }
        nodes[from->second].next.push_back(to->second);
        nodes[to->second].prev.push_back(from->second);
    }

    // Levels: the longest path from a start node, links that close a cycle ignored.
    std::function<void(int)> walk = [&](int n) {
        nodes[n].inWalk = true;
        for (int s : nodes[n].next) {
            if (nodes[s].inWalk) continue;
            if (nodes[s].level < 0 || nodes[s].level < nodes[n].level + 1) {
                nodes[s].level = nodes[n].level + 1;
                walk(s);
            }
        }
        nodes[n].inWalk = false;
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].prev.empty()) {
            nodes[i].level = 0;
            walk(static_cast<int>(i));
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].level < 0) {
            nodes[i].level = 0;
            walk(static_cast<int>(i));
        }
    }

    int components = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].component >= 0) continue;
        std::vector<int> stack{static_cast<int>(i)};
        nodes[i].component = components;
        while (!stack.empty()) {
            int n = stack.back();
            stack.pop_back();
            for (const auto* list : {&nodes[n].next, &nodes[n].prev}) {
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

    for (Node& n : nodes) {
        std::stable_sort(n.next.begin(), n.next.end(), [&](int a, int b) {
            if (nodes[a].level != nodes[b].level) return nodes[a].level < nodes[b].level;
            return a < b;
        });
    }

    std::vector<int> roots;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].level == 0) roots.push_back(static_cast<int>(i));
    }
    auto before = [&](int a, int b) {
        if (nodes[a].component != nodes[b].component) {
            return nodes[a].component < nodes[b].component;
        }
        return std::lexicographical_compare(nodes[a].next.begin(), nodes[a].next.end(),
                                            nodes[b].next.begin(), nodes[b].next.end());
    };
    // Each position against every later root, swapping when the later one goes first.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        for (std::size_t j = i + 1; j < roots.size(); ++j) {
            if (before(roots[j], roots[i])) std::swap(roots[i], roots[j]);
        }
    }

    const int32_t column = widest + 100;
    std::function<int32_t(int, int32_t, int32_t)> place = [&](int n, int32_t x, int32_t y) {
        Node& node = nodes[n];
        node.placed = true;
        int32_t w = node.box->rect.Width();
        int32_t h = node.box->rect.Height();
        Point c = view_.ToChart({x + w / 2, y + h / 2});
        node.box->MoveCenterTo(c.x, c.y);
        int32_t next = y + h + 50;
        for (int s : node.next) {
            if (!nodes[s].placed) y = place(s, x + column, y);
        }
        return std::max(y, next);
    };
    int32_t y = 10;
    for (int r : roots) {
        if (!nodes[r].placed) y = place(r, 10, y);
    }
}

}  // namespace flowchart
