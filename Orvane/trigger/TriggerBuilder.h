// The trigger builders of the trigger node: each turns one trigger definition into
// trigger-language text with the step name, the actions and the parameter, bus and module
// values filled in, and keeps its parameters as a property document for the property pane.
//   CTriggerSourceTL     a definition file (CAPTION; PARAMS, MODULES, CODE VALUE)
//   CDLLTriggerBuilder   a builder library of the program's "Trigger" folder (ITriggerBuilder)
//
// Filling is one pass over the identifiers of the template: each identifier is looked up once
// among the names (the placeholders STEPT_NAME, TRUE_ACTION, FALSE_ACTION first, then the
// BUS, PARAM and MODULE names in document order; the first of equal names counts) and
// replaced by its value; a name is never replaced inside a longer identifier or inside a
// value.  An identifier that is a name followed by "_<digits>" groups (the step labels a
// builder derives from STEPT_NAME) has the name part replaced and keeps its suffix.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/ITriggerBuilder.h"
#include "common/XMLDocument.h"
#include "platform/loader.h"

namespace Orvane3 {

// Replaces whole identifiers of `text` found in `names` in one pass.
std::wstring ReplaceIdentifiers(const std::wstring& text,
                                const std::map<std::wstring, std::wstring>& names);

class CTriggerBuilder {
public:
    CTriggerBuilder();
    virtual ~CTriggerBuilder();
    CTriggerBuilder(const CTriggerBuilder&) = delete;
    CTriggerBuilder& operator=(const CTriggerBuilder&) = delete;

    virtual BOOL Init() { return FALSE; }
    virtual void GetText(std::wstring& text) { text = L"NULL"; }
    virtual BOOL Apply() { return TRUE; }
    virtual void Export(std::wstring& text) { text.clear(); }
    virtual void SetBusList(const std::wstring& busList);

    std::wstring GetPropertyXml() const;
    BOOL LoadPropertyXml(const std::wstring& text);
    BOOL SetBuilderProperty(const std::wstring& path, const std::wstring& value);
    void FillTriggerText(std::wstring& text, const std::wstring& tmpl) const;

    // Why the last Apply refused the values (a builder's own error text); empty otherwise.
    const std::wstring& LastError() const { return lastError_; }

    CXMLDocument& Properties() { return property_; }
    CXMLDocument& BusList() { return busList_; }

    uint32_t itemId = 0;
    std::wstring caption, image, tip, menu;
    std::wstring stepName, trueAction, falseAction;

protected:
    CXMLDocument property_{L"PROPERTY"};
    CXMLDocument busList_{L"BUSLIST"};
    std::wstring lastError_;
};

class CTriggerSourceTL : public CTriggerBuilder {
public:
    // `path`: the definition file, used as given (callers resolve catalogue paths).
    explicit CTriggerSourceTL(std::wstring path) : path_(std::move(path)) {}
    BOOL Init() override;
    void GetText(std::wstring& text) override;

private:
    std::wstring path_;
    std::wstring code_;
};

class CDLLTriggerBuilder : public CTriggerBuilder {
public:
    // The folder below the program folder that builder libraries must lie in.
    static constexpr const wchar_t* kBuilderFolder = L"Trigger";

    // `path`: a library path relative to the program folder; it is loaded only when it lies
    // inside the program's "Trigger" folder.
    explicit CDLLTriggerBuilder(const std::wstring& path);
    ~CDLLTriggerBuilder() override;

    BOOL Init() override;
    void GetText(std::wstring& text) override;
    BOOL Apply() override;
    void Export(std::wstring& text) override;

    bool HasPlugin() const { return plugin_ != nullptr; }
    const std::wstring& Type() const { return type_; }
    // Why the library was not bound; empty when it was.
    const std::wstring& LoadError() const { return loadError_; }

protected:
    CDLLTriggerBuilder() = default;
    void Bind(const std::wstring& path);
    void Release();

    ITriggerBuilder* plugin_ = nullptr;
    platform::Library library_;
    std::wstring type_;
    std::wstring loadError_;
};

}  // namespace Orvane3
