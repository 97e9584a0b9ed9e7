/*
 * Checks the ordering of the link graph and its cycle test. Analyse uses up the edges it is given
 * and writes node ids and link ids into one list, each link after both of its end nodes. A cycle
 * makes it fail with an empty list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Orvane/framework/GraphicAnalyser.h"

namespace {

struct Edge {
    uint32_t from, to, link;
};

// Edges are keyed by their source node, and a node may have several: the diamond has two from 101.
LinkEdges Edges(std::initializer_list<Edge> list) {
    LinkEdges e;
    for (const Edge& x : list) e.emplace(x.from, std::make_pair(x.to, x.link));
    return e;
}

std::vector<uint32_t> Vec(const std::list<uint32_t>& l) {
    return {l.begin(), l.end()};
}

constexpr uint32_t L0 = 0x1000000, L1 = 0x1000001, L2 = 0x1000002;

TEST(GraphicAnalyser, OrdersNodesBeforeTheirLinks) {
    struct Case {
        const char* name;
        LinkEdges edges;
        std::vector<uint32_t> order;
    };
    const std::vector<Case> cases = {
        {"chain", Edges({{101, 102, L0}, {102, 103, L1}}), {101, 102, L0, 103, L1}},
        {"two roots, one sink", Edges({{101, 103, L0}, {102, 103, L1}}), {101, 102, 103, L0, L1}},
        {"diamond",
         Edges({{101, 102, L0}, {101, 103, L1}, {102, 104, L2}, {103, 104, L2 + 1}}),
         {101, 102, 103, L0, L1, 104, L2, L2 + 1}},
        {"empty", LinkEdges{}, {}},
    };
    GraphicAnalyser g;
    // Analyse empties the edges, so each case is copied and the table stays whole.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        std::list<uint32_t> out;
        EXPECT_TRUE(g.Analyse(c.edges, out));
        EXPECT_EQ(Vec(out), c.order);
        EXPECT_TRUE(c.edges.empty());
    }
}

TEST(GraphicAnalyser, CycleEmptiesTheWholeOutput) {
    GraphicAnalyser g;
    // Node 100 lies outside the cycle and could be ordered, yet nothing of it may remain in the
    // output.
    LinkEdges e = Edges({{101, 102, L0}, {102, 101, L1}, {100, 101, L2}});
    std::list<uint32_t> out = {7, 8};  // the caller's entries are lost too
    EXPECT_FALSE(g.Analyse(e, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(e.empty());
}

TEST(GraphicAnalyser, DetectsCycles) {
    GraphicAnalyser g;
    LinkEdges two = Edges({{101, 102, L0}, {102, 101, L1}});
    EXPECT_TRUE(g.HasCycle(two));
    // The cycle runs between 102 and 103 only, so it has to be found although the root 101 is not
    // on it.
    LinkEdges loop = Edges({{101, 102, L0}, {102, 103, L1}, {103, 102, L2}});
    EXPECT_TRUE(g.HasCycle(loop));
    // Two ways lead to 103, which is no cycle.
    LinkEdges dag = Edges({{101, 102, L0}, {101, 103, L1}, {102, 103, L2}});
    EXPECT_FALSE(g.HasCycle(dag));
    LinkEdges none;
    EXPECT_FALSE(g.HasCycle(none));
}

}  // namespace
