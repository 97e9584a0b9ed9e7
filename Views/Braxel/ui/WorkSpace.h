// The view's workspace: the toolbox of step functions on the left, a splitter bar, and the
// chart on the right with the reason of the last failed generation below it.  It is the
// IBraxel the host drives.
#pragma once

#include <QLabel>
#include <QSplitter>
#include <QTreeWidget>

#include "Views/Braxel/ui/FlowchartCtrl.h"
#include "common/IBraxel.h"
#include "common/PropertyAccess.h"

namespace flowchart {

// The toolbox: the link group (one item, id 0) and the group of the catalogue's functions.
class Toolbox final : public QTreeWidget {
public:
    explicit Toolbox(QWidget* parent = nullptr);
    void Rebuild(const FunctionCatalogue& catalogue);

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
};

class WorkSpace final : public QWidget, public Orvane3::IBraxel {
public:
    explicit WorkSpace(QWidget* parent = nullptr);
    ~WorkSpace() override;

    FlowchartCtrl* Chart() { return chart_; }
    Toolbox* Tools() { return toolbox_; }
    QSplitter* Splitter() { return splitter_; }
    QLabel* ErrorLine() { return error_; }

    // IBraxel
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL SetHost(Orvane3::ICallBack* host) override;
    BOOL SetOwnerData(void*) override { return TRUE; }
    BOOL LoadFunctions(const wchar_t* path) override;
    BOOL SetInfo(const wchar_t* info) override;
    BOOL GetTriggerText(std::wstring* text) override;

private:
    void ShowProperties(const std::wstring& functionXml);
    void ShowError(const std::wstring& error);

    QSplitter* splitter_ = nullptr;
    Toolbox* toolbox_ = nullptr;
    FlowchartCtrl* chart_ = nullptr;
    QLabel* error_ = nullptr;
    Orvane3::ICallBack* host_ = nullptr;
    CPropertyAccess sheet_;
};

}  // namespace flowchart
