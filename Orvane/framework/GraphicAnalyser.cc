#include "Orvane/framework/GraphicAnalyser.h"

#include <set>

namespace {

using IdSet = std::set<uint32_t>;

// The sending nodes of the remaining edges that nothing remaining feeds.
IdSet Roots(const LinkEdges& edges) {
    IdSet sources, targets, roots;
    for (const auto& [from, e] : edges) {
        sources.insert(from);
        targets.insert(e.first);
    }
    for (uint32_t s : sources)
        if (!targets.count(s)) roots.insert(s);
    return roots;
}

// Appends, one at a time and in order of sending id, every pending link whose two nodes are
// already listed.
void AppendPendingLinks(LinkEdges& pending, std::list<uint32_t>& out) {
    const IdSet listed(out.begin(), out.end());
    for (auto it = pending.begin(); it != pending.end();) {
        if (listed.count(it->first) && listed.count(it->second.first)) {
            out.push_back(it->second.second);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

BOOL GraphicAnalyser::Analyse(LinkEdges& edges, std::list<uint32_t>& out) {
    IdSet sources, targets, sinks;
    for (const auto& [from, e] : edges) {
        sources.insert(from);
        targets.insert(e.first);
    }
    for (uint32_t t : targets)
        if (!sources.count(t)) sinks.insert(t);

    LinkEdges pending;
    for (IdSet roots = Roots(edges); !roots.empty(); roots = Roots(edges)) {
        out.insert(out.end(), roots.begin(), roots.end());
        for (uint32_t r : roots) {
            auto [lo, hi] = edges.equal_range(r);
            pending.insert(lo, hi);
            edges.erase(lo, hi);
        }
        AppendPendingLinks(pending, out);
    }
    if (!edges.empty()) {
        edges.clear();
        out.clear();
        return FALSE;
    }
    out.insert(out.end(), sinks.begin(), sinks.end());
    AppendPendingLinks(pending, out);
    return TRUE;
}

BOOL GraphicAnalyser::HasCycle(LinkEdges& edges) {
    for (IdSet roots = Roots(edges); !roots.empty(); roots = Roots(edges))
        for (uint32_t r : roots) edges.erase(r);
    const bool cycle = !edges.empty();
    edges.clear();
    return cycle ? TRUE : FALSE;
}
