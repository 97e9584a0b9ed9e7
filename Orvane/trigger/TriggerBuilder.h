// The trigger builders of the trigger node: each turns one trigger definition into
// trigger-language text with the step name, the actions and the parameter, bus and module
// values filled in, and keeps its parameters as a property document for the property pane.
//   CTriggerSourceTL     a definition file (CAPTION; PARAMS, MODULES, CODE VALUE)
//   CDLLTriggerBuilder   a builder library of the program's "Trigger" folder (ITriggerBuilder)
//   CDeviceTriggerBuilder  a builder library and fixed values that a project node offers
//   CTriggerSourceData   a source-builder library working on a captured data set
//   CBraxel              a flow chart (BraxelBuilder.h)
//
// Filling is one pass over the identifiers of the template: each identifier is looked up once
// among the names (the placeholders STEPT_NAME, TRUE_ACTION, FALSE_ACTION first, then the
// BUS, PARAM and MODULE names in document order; the first of equal names counts) and
// replaced by its value; a name is never replaced inside a longer identifier or inside a
// value.  An identifier that is a name followed by "_<digits>" groups (the step labels a
// builder derives from STEPT_NAME) has the name part replaced and keeps its suffix.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/DataManager.h"
#include "common/ITLSourceBuilder.h"
#include "common/ITriggerBuilder.h"
#include "common/xml/XMLDocument.h"
#include "platform/plugin.h"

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
    // The text of a plug-in builder: when Apply takes the values, its template filled; empty
    // otherwise.
    template <class Plugin>
    void TextOfPlugin(Plugin* plugin, std::wstring& text) {
        text.clear();
        if (!plugin || !Apply()) return;
        std::wstring tmpl;
        plugin->BuildText(tmpl);
        FillTriggerText(text, tmpl);
    }
    template <class Plugin>
    static void ExtraOfPlugin(Plugin* plugin, std::wstring& text) {
        text.clear();
        if (plugin) plugin->GetExtra(text);
    }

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
    // The definition file with the current PARAM and MODULE values written into it (as the
    // VALUE of the elements of the same NAME); empty when the file no longer loads.
    void Export(std::wstring& text) override;
    const std::wstring& Path() const { return path_; }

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

    bool HasPlugin() const { return static_cast<bool>(plugin_); }
    const std::wstring& Type() const { return type_; }
    // Why the library was not bound; empty when it was.
    const std::wstring& LoadError() const { return loadError_; }

protected:
    CDLLTriggerBuilder() = default;
    void Bind(const std::wstring& path);
    void Release();

    platform::Plugin<ITriggerBuilder> plugin_;
    std::wstring type_;
    std::wstring loadError_;
};

// A builder that a project node offers (OV_MSG_TRIGGER_BUILDOR_LOGIN): the node's builder
// information (OV_MSG_TRIGGER_BUILDOR_GET_INFO) names the library (PATH, which must lie in the
// program's "Trigger" folder like any builder library) and fixes parameter values (PARAMS:
// children with NAME and VALUE), which are hidden from the user.  A builder whose node left
// is detached (node 0) and goes on with its library's own values.
class CDeviceTriggerBuilder final : public CDLLTriggerBuilder {
public:
    // Asks the node for its builder information; empty when it gives none.
    using InfoSource = std::function<std::wstring(uint32_t node)>;
    CDeviceTriggerBuilder(uint32_t node, InfoSource source);

    BOOL Init() override;
    void GetText(std::wstring& text) override;
    BOOL Apply() override;

    uint32_t Node() const { return node_; }
    // The node left: the builder keeps its library and takes the library's own values again.
    void Detach();

private:
    // Loads the node's information; FALSE when it does not parse.
    BOOL ReadNodeInfo(CXMLDocument& info);
    void ApplyNodeValues(const CXMLDocument& info);
    void ApplyDeviceParams(const std::wstring& text);

    uint32_t node_ = 0;
    InfoSource source_;
    std::wstring path_;
};

// A data trigger: a source-builder library of the program's "Trigger" folder makes the trigger
// from a captured data set.  The builder holds the data set until it goes, then gives it back
// to the factory.
class CTriggerSourceData final : public CTriggerBuilder {
public:
    // `data`: the opened data set, handed over (given back at the end, also when the library
    // cannot be bound); `path`: the library, relative to the program folder.
    CTriggerSourceData(DataSetRef data, std::wstring request, const std::wstring& path);
    ~CTriggerSourceData() override;

    BOOL Init() override;
    void GetText(std::wstring& text) override;
    BOOL Apply() override;
    void Export(std::wstring& text) override;

    bool HasPlugin() const { return static_cast<bool>(plugin_); }
    const std::wstring& LoadError() const { return loadError_; }
    const std::wstring& Request() const { return request_; }

private:
    DataSetRef data_;  // declared first: given back after the builder went
    std::wstring request_;
    platform::Plugin<ITLSourceBuilder> plugin_;
    std::wstring loadError_;
};

}  // namespace Orvane3
