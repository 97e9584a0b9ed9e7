// What the two chart editors' view plug-ins share: the view object that the main frame makes
// with CreateView, its ribbon tab, its pictures, the commands and their states handed to the
// editor, the window that holds the editor's workspace, and the interface the view hands out
// by name.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "common/IView.h"
#include "common/flowchart/EditorBase.h"

namespace flowchart {

class ChartViewPlugin : public Orvane3::IView {
public:
    struct Description {
        const wchar_t* guid;
        const wchar_t* name;
        const wchar_t* ribbon;
        const wchar_t* interfaceName;  // the one name VIEW_EVENT_QUERY_INTERFACE answers
        const char* objectName;        // of the view window
    };

    explicit ChartViewPlugin(const Description& description) : description_(description) {}
    virtual ~ChartViewPlugin() = default;

    void SetEventPublisher(Orvane3::IEventPublisher* publisher) override;
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override;
    void Release() override;
    BOOL GetInfo(Orvane3::ViewInfo* info) override;
    HWND Create(HWND parent) override;
    HWND GetHwnd() override { return frame_; }

protected:
    // The workspace, made at the first need (a host may ask for the interface before the
    // window); null without an application.
    QWidget* Space();
    virtual QWidget* MakeSpace() = 0;
    virtual void* Interface() = 0;
    virtual void RunCommand(int id) = 0;
    virtual CommandState State(int id) = 0;
    virtual void Pictures(QImage& icon, QImage& strip) = 0;

private:
    Description description_;
    QPointer<QWidget> frame_;
    QPointer<QWidget> space_;
    QImage icon_;
    QImage strip_;
};

}  // namespace flowchart
