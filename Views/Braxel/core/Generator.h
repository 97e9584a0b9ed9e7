// Trigger-language text from a chart: each step box fills its function's code template, its
// labels take a prefix unique to the box ("step7_0" for the entry label "step0" of box 7), its
// two exits point at the boxes its True and False links lead to, and the steps are joined in
// the order of a depth-first walk from the start circle.
#pragma once

#include <string>

#include "common/flowchart/Shapes.h"

namespace flowchart {

// What Generate gives when the start circle leads straight to the end circle.
inline constexpr const wchar_t* kTriggerAtOnce = L"step0:if(true){goto trigger;}";

struct Generation {
    bool ok = false;
    std::wstring text;   // the whole program on success; empty on failure
    std::wstring error;  // why it failed
};

// Generates the text of the chart.  A chart without a start circle, a step with more than
// one True or False link or with no link at all, and a link into the start circle fail with
// an empty text and the reason: a chart that cannot be generated never yields a partial or a
// fire-at-once program.
Generation Generate(const Chart& chart);

// Where a step's labels and exits go.
struct StepLabels {
    int32_t boxId = 0;
    std::wstring trueTarget;
    std::wstring falseTarget;
};

// The filled template of one step's function XML: parameters and actions in place and, with
// `labels`, every label prefixed for the box ("step0" -> "step7_0") and the two jumps pointed
// at their targets.  Everything is replaced in one pass over the template, as whole
// identifiers: a parameter value is never searched for placeholders or labels, so a bus named
// "step_clk" or "action_true" reaches the program as it is.
std::wstring BuildStepCode(const std::wstring& functionXml, const StepLabels* labels = nullptr);

// Replaces whole identifiers of `text` by `replace(identifier, &replacement)`; identifiers
// for which it answers false stay.  An identifier is a letter or '_' followed by letters,
// digits and '_'.
template <class Replace>
std::wstring ReplaceIdentifiers(const std::wstring& text, Replace replace);

}  // namespace flowchart

#include "Views/Braxel/core/GeneratorInl.h"
