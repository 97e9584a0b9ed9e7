// The main frame's event bus: relays an event from one view to every other registered view,
// and a view's request to the frame.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "common/IView.h"

namespace Orvane3 {

// What the publisher needs of the main frame.
class IPublisherHost {
public:
    // Runs `call` on the user-interface thread and returns its answer: at once when already
    // there, otherwise through a blocking queued call.
    virtual int CallOnUiThread(const std::function<int()>& call) = 0;
    // True once the frame has begun closing: view requests are dropped from then on.
    virtual bool IsClosing() const = 0;
    // The open view whose event handler is `sender`, or null when the sender is no open view.
    virtual IView* FindOpenView(IEventHandler* sender) = 0;
    // A view request (WM_VIEW_REQUEST), on the user-interface thread.
    virtual void OnViewRequest(IView* view, int code, WPARAM wparam, LPARAM lparam) = 0;

protected:
    ~IPublisherHost() = default;
};

class CEventPublisher final : public IEventPublisher {
public:
    // 1 when added; 0 for null or a handler already in the list.
    int AddHandler(IEventHandler* handler);
    // Drops the handler; a publish that is running calls it no more.
    void RemoveHandler(IEventHandler* handler);
    void RemoveAll();
    bool Contains(IEventHandler* handler) const;
    size_t Count() const;

    // Set once, when the frame's window exists; null detaches the publisher from the frame.
    void SetHost(IPublisherHost* host);

    // Every handler but the sender, in registration order, on the user-interface thread (a
    // publish from another thread waits there).  A handler removed while the publish runs is
    // not called after its removal; one added meanwhile waits for the next publish.
    int Publish(IEventHandler* sender, int code, WPARAM wparam, LPARAM lparam) override;
    void SendToHost(IEventHandler* sender, int code, WPARAM wparam, LPARAM lparam) override;

private:
    int PublishHere(IEventHandler* sender, int code, WPARAM wparam, LPARAM lparam);

    mutable std::mutex mutex_;
    std::vector<IEventHandler*> handlers_;
    IPublisherHost* host_ = nullptr;
};

}  // namespace Orvane3
