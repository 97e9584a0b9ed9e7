// Trigger-language text from a chart: each step box fills its function's code template, its
// labels take a prefix unique to the box ("step7_0" for the entry label "step0" of box 7), its
// two exits point at the boxes its True and False links lead to, and the steps are joined in
// the order of a depth-first walk from the start circle.
#pragma once

#include <string>
#include <vector>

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
// fire-at-once program.  The walk keeps its own stack, so a chain of any length is generated.
Generation Generate(const Chart& chart);

// Where a step's labels and exits go.
struct StepLabels {
    int32_t boxId = 0;
    std::wstring trueTarget;
    std::wstring falseTarget;
};

// The filled template of one step's function XML: parameters and actions in place and, with
// `labels`, every label prefixed for the box ("step7_0" for the entry label "step0" of box 7)
// and the two jumps pointed at their targets.  Everything is replaced in one pass over the
// template, as whole identifiers: a parameter value is never searched for placeholders or
// labels, so a bus named "step_clk" or "action_true" reaches the program as it is.
//
// A bus parameter's choice is the name of a bus of the host's list ("MyBus0", "ROOTBUS[3]"),
// which the compiler does not know: a choice whose channel mask the step holds (`BUSMASKS`,
// Catalogue.h) goes into the text as that mask ("bus[65535]"), any other as it stands.
std::wstring BuildStepCode(const std::wstring& functionXml, const StepLabels* labels = nullptr);

// The text of a bus choice in the trigger language: "bus[<mask>]" when `mask` is a channel
// mask (a decimal number of 1 to 2^32 - 1), else the choice itself.
std::wstring BusChoiceText(const std::wstring& choice, const std::wstring& mask);

// Replaces whole identifiers of `text` by `replace(identifier, &replacement)`; identifiers
// for which it answers false stay.  An identifier is a letter or '_' followed by letters,
// digits and '_'.
template <class Replace>
std::wstring ReplaceIdentifiers(const std::wstring& text, Replace replace);

}  // namespace flowchart

#include "Views/Braxel/core/GeneratorInl.h"
