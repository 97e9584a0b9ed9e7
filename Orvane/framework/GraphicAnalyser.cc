#include "Orvane/framework/GraphicAnalyser.h"

#include <set>

namespace {

using IdSet = std::set<uint32_t>;

// The ids in `a` that are not in `b`.
IdSet Minus(const IdSet& a, const IdSet& b) {
    IdSet r;
    for (uint32_t x : a)
        if (!b.count(x)) r.insert(x);
    return r;
}

// The sending and the receiving ids of the edges.
std::pair<IdSet, IdSet> Ends(const LinkEdges& edges) {
    IdSet sources, targets;
    for (const auto& [from, e] : edges) {
        sources.insert(from);
        targets.insert(e.first);
    }
    return {sources, targets};
}

// The sending nodes of the remaining edges that nothing remaining feeds.
IdSet Roots(const LinkEdges& edges) {
    const auto [sources, targets] = Ends(edges);
    return Minus(sources, targets);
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
    const auto [sources, targets] = Ends(edges);
    const IdSet sinks = Minus(targets, sources);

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
