// The trigger-builder plug-ins of the trigger node: a library of "Trigger" beside the program
// that exports CreateTriggerBuilder.  The node reads GetInfo (a root with TYPE and the children
// PARAMS and MODULES) into its property sheet, hands the edited sheet back through SetParams,
// then asks BuildText for trigger-language text (UTF-8 on the way to the compiler) holding the
// placeholders STEPT_NAME, TRUE_ACTION, FALSE_ACTION and the parameter, bus and module names.
// The node destroys the builder through its virtual destructor, then unloads the library.
#pragma once

#include <string>

namespace Orvane3 {

class ITriggerBuilder {
public:
    virtual ~ITriggerBuilder() = default;
    // The parameter document.
    virtual void GetInfo(std::wstring& info) = 0;
    // Takes the edited property document.  A non-empty error text refuses the values and says
    // why; an empty one accepts them.
    virtual void SetParams(const std::wstring& params, std::wstring& error) = 0;
    // The trigger-language template.
    virtual void BuildText(std::wstring& text) = 0;
    // An exportable form; may leave the text untouched.
    virtual void GetExtra(std::wstring& text) = 0;
};

using CreateTriggerBuilderFunc = ITriggerBuilder* (*)();
inline constexpr const char* kCreateTriggerBuilderExport = "CreateTriggerBuilder";

}  // namespace Orvane3
