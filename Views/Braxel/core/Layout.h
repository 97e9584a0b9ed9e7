// Automatic layout of a trigger chart: a tree growing from left to right.  Every box that no
// link enters starts at the left, each box's successors stand one column to its right, and
// subtrees are stacked downward from the top-left corner of the visible part of the chart.
#pragma once

#include "common/flowchart/Shapes.h"

namespace flowchart {

class CShapeAlgorithm {
public:
    CShapeAlgorithm(Chart& chart, const ChartView& view) : chart_(chart), view_(view) {}
    virtual ~CShapeAlgorithm() = default;
    // Moves the boxes; links are left for the caller to re-route.
    virtual void Layout();

private:
    Chart& chart_;
    const ChartView& view_;
};

}  // namespace flowchart
