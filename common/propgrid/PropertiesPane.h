// The property pane: shows the sheet of whichever object it is handed (an IPropertyAccess)
// in a property grid and passes every value the user changes back to it as a path and a
// value text.  A value the object refuses is not left standing: the grid is rebuilt from the
// object's sheet, the refused value gives way to the one shown before, and the object's error
// text (when it gives one) is shown in a message box.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "common/PropertyAccess.h"
#include "common/propgrid/PropertyGrid.h"
#include "platform/types.h"

namespace Orvane3 {

class CPropertiesPane final : public QWidget {
    Q_OBJECT
public:
    explicit CPropertiesPane(QWidget* parent = nullptr);
    ~CPropertiesPane() override;

    // Tells the current object that it is no longer shown, makes the new one current and
    // builds the grid from it (null empties the pane: TRUE).  FALSE when the new object gives
    // no sheet or one that does not parse (the pane is then empty).
    BOOL SetPropertyAccess(IPropertyAccess* sheet);
    // Rebuilds the grid from the current object's sheet; the values changed since it was shown
    // stay marked.  Asked for while a value the user gave is being reported (the object asks
    // for a refresh from its change handler), the rebuild waits until the grid's editor has
    // gone: TRUE then.
    BOOL BuildGrid();

    IPropertyAccess* current() const { return current_; }
    CPropertyGrid* grid() const { return grid_; }

private:
    BOOL Rebuild(bool keepBaseline);
    void OnCommitted(const QString& path, const QString& value, const QString& previous);
    void QueueRebuild();

    struct Revert {
        std::wstring refused;
        std::wstring previous;
    };

    CPropertyGrid* grid_;
    IPropertyAccess* current_ = nullptr;
    std::map<std::wstring, Revert> reverts_;  // by path, until the next rebuild
    bool rebuildQueued_ = false;
    bool committing_ = false;       // a value is being reported to the object
    bool freshQueued_ = false;      // the queued rebuild shows a newly set object
};

}  // namespace Orvane3
