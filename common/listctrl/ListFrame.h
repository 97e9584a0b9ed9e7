// The window of a list control: light grey until its first configuration, then the tool bar
// band (when the style shows it) above the list, which fills the rest.  Shared by the list
// window of Pallix and the virtual list view.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "common/IOVToolBar.h"

namespace Orvane3 {

class CListFrame final : public QWidget {
public:
    // `showToolBar` tells at each layout whether the style shows the tool bar band.
    CListFrame(QWidget* parent, std::function<bool()> showToolBar);
    ~CListFrame() override;

    IOVToolBar* toolBar() const { return toolBar_; }
    QWidget* band() const { return container_; }
    bool configured() const { return configured_; }
    // A configuration was applied: the new list (owned by the frame) is shown and laid out;
    // the one it replaces is hidden and deleted later.
    void SetList(QWidget* list);
    void Layout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<bool()> showToolBar_;
    bool configured_ = false;
    QPointer<QWidget> container_;
    IOVToolBar* toolBar_ = nullptr;
    QPointer<QWidget> list_;
};

}  // namespace Orvane3
