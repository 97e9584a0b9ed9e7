// Node 0: the project among its nodes.  It owns the configuration view, relays the
// project-wide messages (run, pause, stop, time synchronisation of views) to the nodes that
// subscribe to them, keeps the run state and publishes the periodic redraw message.  It has
// no module: every message that reaches it is handled here.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Orvane/core/FrameRules.h"
#include "Orvane/framework/BaseDevice.h"
#include "common/IOVProjectManager.h"
#include "common/IView.h"

class COVProject;

// Node 0's message ids.
enum ProjectMessage : uint32_t {
    PROJECT_MSG_GOTO_POINT = 100,
    PROJECT_MSG_REFRESH_VIEWS = 101,
    PROJECT_MSG_RUN = 120,
    PROJECT_MSG_PAUSE = 121,
    PROJECT_MSG_STOP = 122,
    PROJECT_MSG_GET_EXTERN_PROJECT = 130,
};

inline constexpr const wchar_t* kMsgViewRefresh = L"OV_MSG_VIEW_RE_FLESH";
inline constexpr uint16_t kProjectDeviceInfoResource = 160;

class COVProjectDevice final : public CBaseDevice {
public:
    // `requireView`: without the configuration view the node cannot be created.
    COVProjectDevice(COVProject* project, bool requireView);
    ~COVProjectDevice() override;

    // The canvas in the child container "ProjectView"; the view's result (TRUE without view).
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    // Names the node "Project", opens the configuration view and reads the message table.
    BOOL Create(const wchar_t* itemText, uint32_t id, ProjectHost* host) override;
    BOOL Open() override;
    BOOL GetStateText(std::wstring& text) override;
    // Relays 100, 120, 121 and 122 to their subscribers; handles every message itself.
    BOOL OnMessage(const Orvane3::MessageRecord& record) override;
    virtual BOOL LoadOwnInfo();

    // RunState: 0 idle and nobody subscribes to the run message, 1 idle and someone does,
    // 2 running, 3 stopping while deliveries still run.
    int GetRunState();
    // The view's event 0: 1 running, 0 idle.
    void NotifyViewMode(int mode);
    int ViewEvent(uint32_t event, const Orvane3::MessageArg& first,
                  const Orvane3::MessageArg& second);
    BOOL NotifyView(const wchar_t* text);
    // Publishes "OV_MSG_VIEW_RE_FLESH" to the subscribers.
    void RefreshViews();

    Orvane3::IView* View() const { return view_; }
    Orvane3::IOVProjectManagerView* ProjectView() const { return projectView_; }

private:
    COVProject* project_;
    bool requireView_;
    Orvane3::IView* view_ = nullptr;
    Orvane3::IOVProjectManagerView* projectView_ = nullptr;
    std::atomic<int> runState_{Orvane3::RUN_INIT};
};
