// A trigger builder for the tests: one parameter A; SetParams refuses the value "bad" with a
// reason and otherwise hands back an empty error text.
#include <string>

#include "common/ITriggerBuilder.h"

namespace {

class TestBuilder final : public Orvane3::ITriggerBuilder {
public:
    void GetInfo(std::wstring& info) override {
        info = L"<INFO TYPE=\"TEST\"><PARAMS NAME=\"params\"><PARAM NAME=\"A\" VALUE=\"" + a_ +
               L"\"/></PARAMS><MODULES NAME=\"Modules\"><MODULE NAME=\"M_T\" VALUE=\"timer[1]\"/>"
               L"</MODULES></INFO>";
    }
    void SetParams(const std::wstring& params, std::wstring& error) override {
        if (params.find(L"VALUE=\"bad\"") != std::wstring::npos) {
            error = L"A may not be bad";
            return;
        }
        error = L"";  // accepted
        const size_t at = params.find(L"NAME=\"A\" VALUE=\"");
        if (at != std::wstring::npos) {
            const size_t from = at + 16;
            a_ = params.substr(from, params.find(L'"', from) - from);
        }
    }
    void BuildText(std::wstring& text) override { text = L"STEPT_NAME:if(A){TRUE_ACTION}"; }
    void GetExtra(std::wstring& text) override { text = L"extra"; }

private:
    std::wstring a_ = L"true";
};

}  // namespace

extern "C" __attribute__((visibility("default"))) Orvane3::ITriggerBuilder* CreateTriggerBuilder() {
    return new TestBuilder();
}
