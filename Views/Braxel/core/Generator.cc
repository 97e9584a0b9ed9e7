/*
 * Turns the chart into trigger text by walking it from the start circle along its links and
 * writing the code of each step it reaches. A step's code is a template stored in its function
 * XML, in which identifiers are replaced by parameter values, action statements and jump labels.
 * The walk works out the labels from a step's outgoing links and hands them to BuildStepCode(),
 * which fills the template. The first shape whose links are not acceptable ends the walk, and its
 * message is returned in place of a text.
 */
#include "Views/Braxel/core/Generator.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace flowchart {

namespace {

std::wstring Attr(xmlNode* node, const wchar_t* name) {
    std::wstring value;
    GetAttributeText(node, name, value);
    return value;
}

// The item at a position (from 0) of a ";"-separated list; empty past the last.
std::wstring OptionAt(const std::wstring& options, int64_t index) {
    if (index < 0) return {};
    // For "A;B;" and index 1 the first pass moves start to 2 and the second returns "B". Index 2
    // gives the empty text after the last ";", and index 3 finds no further ";" and returns empty
    // as well.
    std::size_t start = 0;
    for (int64_t i = 0;; ++i) {
        std::size_t end = options.find(L';', start);
        if (i == index) return options.substr(start, end == std::wstring::npos ? end : end - start);
        if (end == std::wstring::npos) return {};
        start = end + 1;
    }
}

// "%d" of a text: the leading number, 0 when there is none.
int64_t LeadingInt(const std::wstring& text) {
    int64_t v = 0;
    platform::ParseInt64(text, v);
    return v;
}

// The tables give an empty statement for a value outside 1 to 3, so such an action adds nothing to
// the code.
const wchar_t* TimerAction(int64_t v) {
    switch (v) {
        case 1: return L"timer[0].start;";
        case 2: return L"timer[0].stop;";
        case 3: return L"timer[0].clear;";
        default: return L"";
    }
}
const wchar_t* CounterAction(int64_t v) {
    switch (v) {
        case 1: return L"counter[0].inc;";
        case 2: return L"counter[0].des;";
        case 3: return L"counter[0].clear;";
        default: return L"";
    }
}
const wchar_t* CollectorAction(int64_t v) {
    switch (v) {
        case 1: return L"collector.start;";
        case 2: return L"collector.pause;";
        case 3: return L"collector.stop;";
        default: return L"";
    }
}

// The statement of the action element of that name, or nothing when it is missing or its
// VALUE is no number.
std::wstring Action(const Orvane3::CXMLDOMDocumentHelpPtr& doc, const wchar_t* name,
                    const wchar_t* (*table)(int64_t)) {
    // The name goes between single quotes in the XPath, so it must not contain one itself; the
    // callers pass fixed names.
    xmlNode* node = doc.SelectSingleNode(std::wstring(L"//action[@NAME='") + name + L"']");
    if (node == nullptr) return {};
    int64_t v = 0;
    if (platform::ParseInt64(Attr(node, L"VALUE"), v) == 0) return {};
    return table(v);
}

}  // namespace

// Gives the bus as a number when its mask is a plain decimal from 1 to 4294967295, and otherwise
// the choice as it is written. Mask "12" gives "bus[12]", while "0", "0x4" or an empty mask keeps
// the choice. The digit test comes first, so signs and blanks never reach the parser.
std::wstring BusChoiceText(const std::wstring& choice, const std::wstring& mask) {
    uint64_t value = 0;
    if (choice.empty() || mask.empty() ||
        mask.find_first_not_of(L"0123456789") != std::wstring::npos ||
        !platform::ParseUInt64Exact(mask, value) || value == 0 || value > UINT32_MAX) {
        return choice;
    }
    return L"bus[" + std::to_wstring(value) + L"]";
}

// Fills the code template of one function. Without `labels` the jump and step identifiers get no
// special treatment and stay as they are, unless a parameter has the same name.
std::wstring BuildStepCode(const std::wstring& functionXml, const StepLabels* labels) {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (functionXml.empty() || !doc.LoadXmlTextToDocument(functionXml)) return {};
    std::wstring code;
    if (xmlNode* node = doc.SelectSingleNode(L"//code")) code = Attr(node, L"VALUE");

    std::map<std::wstring, std::wstring> values;  // the first parameter of a name wins
    for (xmlNode* p : doc.SelectNodes(L"//param")) {
        std::wstring name = Attr(p, L"NAME");
        if (name.empty() || values.count(name)) continue;
        std::wstring type = Attr(p, L"DTYPE");
        std::wstring value = Attr(p, L"VALUE");
        if (type == L"bus") {
            // The VALUE of a bus parameter is a position, and it indexes the options and the masks
            // alike. VALUE "1" with OPTIONS "X;Y;" and BUSMASKS "1;2;" gives "bus[2]".
            const int64_t k = LeadingInt(value);
            value = BusChoiceText(OptionAt(Attr(p, L"OPTIONS"), k), OptionAt(Attr(p, L"BUSMASKS"), k));
        } else if (type == L"operator" || type == L"edge") {
            // Here too VALUE is a position in OPTIONS. Parameters of other types put their VALUE
            // into the code unchanged.
            value = OptionAt(Attr(p, L"OPTIONS"), LeadingInt(value));
        }
        values.emplace(std::move(name), std::move(value));
    }
    // The statements are joined in a fixed order, timer, counter, collector: timer value 1 and
    // counter value 2 give "timer[0].start;counter[0].des;".
    std::wstring actionTrue = Action(doc, L"timer0_t", TimerAction) +
                              Action(doc, L"counter0_t", CounterAction) +
                              Action(doc, L"collector_t", CollectorAction);
    std::wstring actionFalse = Action(doc, L"timer0_f", TimerAction) +
                               Action(doc, L"counter0_f", CounterAction) +
                               Action(doc, L"collector0_f", CollectorAction);
    // The box id keeps the labels of different steps apart. For box 5, "step0" in the template
    // becomes "step5_0", which is the label form Emit() uses for jumps to that step.
    std::wstring prefix = labels ? L"step" + std::to_wstring(labels->boxId) + L"_" : L"";

    // The order of the tests decides between equal names: the action and jump words win over a
    // parameter, and a parameter wins over the renaming of step labels.
    return ReplaceIdentifiers(code, [&](const std::wstring& ident, std::wstring* out) {
        if (ident == L"action_true") {
            *out = actionTrue;
            return true;
        }
        if (ident == L"action_false") {
            *out = actionFalse;
            return true;
        }
        if (labels && ident == L"jump_true") {
            *out = labels->trueTarget;
            return true;
        }
        if (labels && ident == L"jump_false") {
            *out = labels->falseTarget;
            return true;
        }
        if (auto it = values.find(ident); it != values.end()) {
            *out = it->second;
            return true;
        }
        // Any identifier that begins with "step" is taken as a label, so a template cannot use
        // such a word for something else unless a parameter has that name.
        if (labels && ident.compare(0, 4, L"step") == 0) {
            *out = prefix + ident.substr(4);
            return true;
        }
        return false;
    });
}

namespace {

// Serves one run: the visited set, the text and the error build up and are not reset. It holds
// pointers into the chart, which must stay unchanged meanwhile.
class Walker {
public:
    explicit Walker(const Chart& chart) : chart_(chart) {
        // The first shape of an id in list order, as Chart::Find gives it.
        for (const auto& shape : chart_.Shapes()) byId_.emplace(shape->id, shape.get());
    }

    Generation Run() {
        const CShape* start = nullptr;
        for (const auto& shape : chart_.Shapes()) {
            // With several start circles the last one in the list is used.
            if (shape->Kind() == ShapeKind::Begin) start = shape.get();
            if (shape->Kind() != ShapeKind::Link) continue;
            const auto& line = static_cast<const CLine&>(*shape);
            const CShape* from = Find(line.startId);
            // A link counts only when both its ends name a shape of the chart. Emit() relies on
            // this when it uses the target without a null test.
            if (from != nullptr && Find(line.endId) != nullptr) links_[from].push_back(&line);
        }
        Generation g;
        if (start == nullptr) {
            g.error = L"流程图没有开始状态";
            return g;
        }
        if (!Walk(start)) {
            g.error = error_;
            return g;
        }
        g.ok = true;
        // Each visited step adds at least a line break, so an empty output means that no step was
        // reached, as when the start leads straight to the end.
        g.text = output_.empty() ? std::wstring(kTriggerAtOnce) : output_;
        return g;
    }

private:
    const CShape* Find(int32_t id) const {
        auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : it->second;
    }

    // Depth-first from the start circle, each shape at its first visit, the links of a shape
    // in list order: a stack of shapes and the next link of each.
    bool Walk(const CShape* start) {
        struct Frame {
            const CShape* shape;
            std::size_t next;
        };
        std::vector<Frame> stack;
        auto enter = [&](const CShape* shape) {
            // A shape is marked as visited before its text is written, which lets loops in the
            // chart end. A repeated visit is no failure; only Emit() can make this return false.
            if (shape == nullptr || !visited_.insert(shape).second) return true;
            if (!Emit(shape)) return false;
            stack.push_back({shape, 0});
            return true;
        };
        if (!enter(start)) return false;
        while (!stack.empty()) {
            Frame& top = stack.back();
            const auto& out = links_[top.shape];
            if (top.next >= out.size()) {
                stack.pop_back();
                continue;
            }
            // The position moves on before enter() runs, because enter() may push onto the stack
            // and make `top` invalid.
            const CLine* line = out[top.next++];
            if (!enter(Find(line->endId))) return false;
        }
        return true;
    }

    // The text of one shape at its visit; false, with the reason, when its links do not make
    // a step.
    bool Emit(const CShape* shape) {
        bool step = shape->Kind() == ShapeKind::Step;
        StepLabels labels;
        labels.boxId = shape->id;
        int trueCount = 0;
        int falseCount = 0;
        for (const CLine* line : links_[shape]) {
            const CShape* target = Find(line->endId);
            std::wstring label;
            switch (target->Kind()) {
                case ShapeKind::Step: label = L"step" + std::to_wstring(target->id) + L"_0"; break;
                case ShapeKind::End: label = L"trigger"; break;
                case ShapeKind::Begin:
                    // The loop goes on after this error, and a later check may replace the
                    // message. The test holds for links from any visited shape, the start circle
                    // included.
                    error_ = L"状态[" + shape->title + L"]不能跳转到状态[Start].";
                    continue;
                default: continue;
            }
            // Only links to a step or to the end are counted, and the flag tells the true branch
            // from the false one.
            if (line->flag != 0) {
                ++trueCount;
                labels.trueTarget = label;
            } else {
                ++falseCount;
                labels.falseTarget = label;
            }
        }
        if (step) {
            std::wstring self = L"step" + std::to_wstring(shape->id) + L"_0";
            // A step needs one or two counted links, at most one per branch. The start circle has
            // no such limit, so several links may leave it.
            if (trueCount > 1 || falseCount > 1) {
                error_ = L"状态[" + shape->title + L"]跳转太多.";
            } else if (trueCount == 0 && falseCount == 0) {
                error_ = L"状态[" + shape->title + L"]必须有一个跳转.";
            }
            // A branch without a link jumps back to the step's own first label: step 5 with only a
            // true link gets "step5_0" as its false target.
            if (labels.trueTarget.empty()) labels.trueTarget = self;
            if (labels.falseTarget.empty()) labels.falseTarget = self;
        }
        // Checked for every kind of shape and before any text is added, so a refused step writes
        // nothing.
        if (!error_.empty()) return false;
        if (step) {
            output_ += BuildStepCode(static_cast<const CRoundRect*>(shape)->functionXml, &labels);
            output_ += L"\n";
        }
        return true;
    }

    const Chart& chart_;
    std::map<int32_t, const CShape*> byId_;
    // Filled by Run() before the walk starts; the links of a shape keep their list order, which
    // sets the order of the generated steps.
    std::map<const CShape*, std::vector<const CLine*>> links_;
    std::set<const CShape*> visited_;
    std::wstring output_;
    std::wstring error_;
};

}  // namespace

Generation Generate(const Chart& chart) {
    // A new walker for each call, so nothing carries over from an earlier generation.
    return Walker(chart).Run();
}

}  // namespace flowchart
