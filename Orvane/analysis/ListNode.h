// What the mark and alias nodes share: a manager pane whose list the node drives and answers
// as its callback, and a property sheet of the node's own that it edits through
// OnPropertyChanged.  The list belongs to the pane's view; the node only forgets it when it
// closes.
#pragma once

#include <cstdint>
#include <string>

#include "Orvane/framework/BaseDevice.h"
#include "common/IPallix.h"
#include "common/PropertyAccess.h"

class CListNode : public CBaseDevice, public Orvane3::IPallixCallBack {
public:
    // CBaseDevice: the sheet is the node's setup; closing forgets the list (the frame may have
    // released its view already when the main window closes); no state text.
    BOOL Open() override;
    BOOL Close(BOOL stop) override;
    BOOL GetStateText(std::wstring& text) override;

    // A property edit of the sheet shown (path of the edited item, new value).
    virtual BOOL OnPropertyChanged(const std::wstring& path, const std::wstring& value) = 0;

    CPropertyAccess& Sheet() { return sheet_; }
    Orvane3::IPallixManager* List() const { return list_; }

protected:
    // Opens the manager pane from its VIEW text with the main program's bitmap `icon`, and
    // gives its list this node as callback and the configuration of resource `listConfig`.
    // Without a view (a program without its view plug-ins, the tests), or with a list that
    // refuses the configuration, the node works without its list.
    void OpenListPane(const ProjectHost* host, const wchar_t* viewXml, int icon,
                      uint16_t listConfig);

    Orvane3::IPallixManager* list_ = nullptr;
    CPropertyAccess sheet_;
};
