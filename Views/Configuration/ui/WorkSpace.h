// The configuration view's workspace: the device catalogue above the tools pane on the left,
// the project canvas on the right.  It is the IOVProjectManagerView the project node drives.
#pragma once

#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>

#include "Views/Configuration/ui/CanvasWindow.h"
#include "common/IOVProjectManager.h"
#include "common/chartui/InstrumentPanels.h"

namespace Orvane3 {
class IOVDeviceManager;
}

namespace flowchart {

// The kinds of module the user can add, grouped as in "DevList.xml"; entries are dragged onto
// the canvas.
class DeviceCatalogue final : public QTreeWidget {
public:
    explicit DeviceCatalogue(QWidget* parent = nullptr);
    // Fills the catalogue from a device list text; false (catalogue empty) when it does not
    // load.
    bool Fill(const std::wstring& list);

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    // The drag shows the cursor 2007 where the module may be dropped and the "not allowed"
    // cursor where it may not (the canvas of a running project takes the drop only to say
    // why nothing is added).
    void startDrag(Qt::DropActions actions) override;
};

// The frequency meter and the logic pen of the box last pressed.
class ToolsPane final : public QWidget {
public:
    explicit ToolsPane(QWidget* parent = nullptr);
    // The lists of a box (empty lists hide the pane); the height the panels need.
    QSize Update(const std::vector<Orvane3::FrequencyItem>& frequencies,
                 const std::vector<Orvane3::LogicPenItem>& pens);
    const Orvane3::CDrawFrequency& Frequency() const { return frequency_; }
    const Orvane3::CDrawLogicPen& LogicPen() const { return pen_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Orvane3::CDrawFrequency frequency_;
    Orvane3::CDrawLogicPen pen_;
};

class WorkSpace final : public QWidget, public Orvane3::IOVProjectManagerView {
public:
    explicit WorkSpace(QWidget* parent = nullptr);

    CanvasWindow* Canvas() { return canvas_; }
    DeviceCatalogue* Catalogue() { return catalogue_; }
    ToolsPane* Tools() { return tools_; }

    // IOVProjectManagerView
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    bool SetProject(Orvane3::IOVProjectManager* project) override;
    BOOL SetHost(Orvane3::ICallBack* host) override;
    BOOL Reserved(std::wstring*) override { return TRUE; }
    BOOL Notify(const wchar_t* text) override;
    int OnDeviceEvent(uint32_t event, Orvane3::MessageArg first,
                      Orvane3::MessageArg second) override;

private:
    void FillCatalogue();
    void ShowTools(const CDeviceShape* box);

    QSplitter* split_ = nullptr;
    QSplitter* column_ = nullptr;
    DeviceCatalogue* catalogue_ = nullptr;
    QScrollArea* toolsArea_ = nullptr;
    ToolsPane* tools_ = nullptr;
    CanvasWindow* canvas_ = nullptr;
    QTimer repaint_;
    Orvane3::ICallBack* host_ = nullptr;
    Orvane3::IOVDeviceManager* devices_ = nullptr;
};

}  // namespace flowchart
