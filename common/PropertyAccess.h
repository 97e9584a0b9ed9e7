// The property sheet that a node or a view hands the main frame's property pane, and the
// standard implementation that owners embed.
//
// CPropertyAccess keeps two documents: the definitions ("BASE"), loaded from the owner's
// property XML and bound to the owner's variables, and the shown copy ("Extern"), which the
// pane displays and which may hold further sheets the owner appends.  The shown copy starts as
// a copy of the definitions, so a node has the same id in both; owners append their extra
// sheets after that copy and never reorder it.  A value the pane passes back is written into
// both documents and the owner's bound variables, then one of two callbacks tells the owner;
// when that callback refuses the value, documents and variables get their old values back.
//
// Used on the user-interface thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/xml/XMLDocument.h"
#include "platform/types.h"

namespace Orvane3 {

class ICallBack;

class IPropertyAccess {
public:
    // The sheet's property XML (declaration line, CR LF, root element); FALSE when empty.
    virtual BOOL GetProperties(std::wstring* xml) = 0;
    // A value the user changed at a path of the sheet; FALSE refuses it, and the pane then
    // shows *error when the sheet set one (error may be null).
    virtual BOOL SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* error) = 0;
    // The pane no longer shows this sheet.
    virtual void ClearShown() = 0;

protected:
    ~IPropertyAccess() = default;
};

}  // namespace Orvane3

class CPropertyAccess : public Orvane3::IPropertyAccess {
public:
    // (id, path, value) -> FALSE to refuse the value.
    using ChangeCallback =
        std::function<BOOL(uint32_t id, const std::wstring& path, const std::wstring& value)>;

    CPropertyAccess();
    // Takes a shown sheet out of the pane.
    virtual ~CPropertyAccess();
    // Asks the pane to show the sheet; when it is shown already, asks the node to refresh the
    // pane instead (request 12) and returns FALSE.
    virtual BOOL Show();

    BOOL GetProperties(std::wstring* xml) override;
    BOOL SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* error) override;
    void ClearShown() override;

    // Keeps the owner's callback and loads the property XML into both documents; FALSE for a
    // null callback (nothing changes) or a text that does not parse.  An empty text is TRUE.
    BOOL Init(std::wstring_view propertyXml, Orvane3::ICallBack* callback);
    // Rebuilds the shown document from the definitions.
    void ResetShown();
    // Adds a sheet to the shown document: the first text after a ResetShown that found no
    // definitions replaces it (result 0; paths are then reported whole), later ones are
    // appended under its root (result: the new sheet's id; 0 when the text does not parse).
    XmlNodeId AddShownText(std::wstring_view text);
    // NAME of the shown node the path selects (the root element when it selects nothing).
    BOOL GetItemName(std::wstring_view path, std::wstring& name) const;

    // The owner binds its variables to the definitions (CXMLDocument::BindValue).
    CXMLDocument& Definitions() { return definitions_; }
    CXMLDocument& ShownDocument() { return shown_; }
    bool IsShown() const { return isShown_; }

    // A defined property changed: (low 32 bits of its id, path, value).
    void SetDefinitionChangeCallback(ChangeCallback callback) {
        onDefinition_ = std::move(callback);
    }
    // A property of the shown sheets only changed: (position of its top-level sheet under the
    // shown root, path relative to the shown root, value).
    void SetShownChangeCallback(ChangeCallback callback) { onShown_ = std::move(callback); }

private:
    // Read and set from the owner's threads (a capture thread refreshes its sheet too).
    std::atomic<bool> isShown_{false};
    ChangeCallback onShown_;
    ChangeCallback onDefinition_;
    Orvane3::ICallBack* callback_ = nullptr;
    CXMLDocument definitions_;
    CXMLDocument shown_;
    bool relativePaths_ = true;
    bool shownLoaded_ = false;
};
