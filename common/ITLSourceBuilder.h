// The source-builder plug-ins of the trigger node: a library of "Trigger" beside the program
// that exports CreateTLSourceBuilder and makes a trigger from a captured data set (a data
// trigger).  The node hands it the data set and the request that asked for the trigger (Init),
// reads GetInfo (a root with CAPTION and the children PARAMS and MODULES) into its property
// sheet, hands the edited sheet back through SetParams, then asks BuildText for
// trigger-language text with the placeholders STEPT_NAME, TRUE_ACTION, FALSE_ACTION and the
// parameter, bus and module names.  The node destroys the builder through its virtual
// destructor, then unloads the library, then gives the data set back.
#pragma once

#include <string>

#include "platform/types.h"

namespace Orvane3 {

class IReadDataManager;

class ITLSourceBuilder {
public:
    virtual ~ITLSourceBuilder() = default;
    // The data set (borrowed while the builder lives) and the request text; FALSE refuses.
    virtual BOOL Init(IReadDataManager* data, const std::wstring& request) = 0;
    virtual void GetInfo(std::wstring& info) = 0;
    // A non-empty error text refuses the values and says why; an empty one accepts them.
    virtual void SetParams(const std::wstring& params, std::wstring& error) = 0;
    virtual void BuildText(std::wstring& text) = 0;
    virtual void GetExtra(std::wstring& text) = 0;
};

using CreateTLSourceBuilderFunc = ITLSourceBuilder* (*)();
inline constexpr const char* kCreateTLSourceBuilderExport = "CreateTLSourceBuilder";

}  // namespace Orvane3
