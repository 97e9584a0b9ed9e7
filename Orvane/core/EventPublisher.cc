/*
 * Delivers events through a mutex-guarded handler list, moving the delivery to the host's thread
 * when a host is set. The lock covers only reads and changes of the list and the host pointer, not
 * the calls to handlers or host, so a handler may add, remove or publish from inside OnEvent
 * without deadlock. Handlers are held as plain pointers and must be removed before they are
 * destroyed.
 */
#include "Orvane/core/EventPublisher.h"

#include <algorithm>

namespace Orvane3 {

int CEventPublisher::AddHandler(IEventHandler* handler) {
    if (handler == nullptr) return 0;
    std::lock_guard lock(mutex_);
    if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end()) return 0;
    handlers_.push_back(handler);
    return 1;
}

void CEventPublisher::RemoveHandler(IEventHandler* handler) {
    std::lock_guard lock(mutex_);
    std::erase(handlers_, handler);
}

void CEventPublisher::RemoveAll() {
    std::lock_guard lock(mutex_);
    handlers_.clear();
}

bool CEventPublisher::Contains(IEventHandler* handler) const {
    std::lock_guard lock(mutex_);
    return std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end();
}

size_t CEventPublisher::Count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

void CEventPublisher::SetHost(IPublisherHost* host) {
    std::lock_guard lock(mutex_);
    host_ = host;
}

int CEventPublisher::Publish(IEventHandler* sender, int code, WPARAM wparam, LPARAM lparam) {
    IPublisherHost* host;
    {
        std::lock_guard lock(mutex_);
        host = host_;
    }
    // Views are widgets: they are called on the user-interface thread only.
    if (host != nullptr) {
        // The lambda borrows the arguments by reference, which holds because CallOnUiThread
        // returns only after it has run.
        return host->CallOnUiThread([&] { return PublishHere(sender, code, wparam, lparam); });
    }
    return PublishHere(sender, code, wparam, lparam);
}

int CEventPublisher::PublishHere(IEventHandler* sender, int code, WPARAM wparam, LPARAM lparam) {
    std::vector<IEventHandler*> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = handlers_;
    }
    // The last handler called decides the result; when none is called it stays kEventNotHandled.
    int result = kEventNotHandled;
    for (IEventHandler* handler : snapshot) {
        if (handler == sender || !Contains(handler)) continue;  // removed by an earlier handler
        result = handler->OnEvent(code, wparam, lparam);
    }
    return result;
}

void CEventPublisher::SendToHost(IEventHandler* sender, int code, WPARAM wparam, LPARAM lparam) {
    IPublisherHost* host;
    {
        std::lock_guard lock(mutex_);
        host = host_;
    }
    if (host == nullptr) return;
    host->CallOnUiThread([&] {
        // Checked inside the queued call, since the frame may start closing or the view may close
        // while the call waits.
        if (host->IsClosing()) return 0;
        if (IView* view = host->FindOpenView(sender)) {
            host->OnViewRequest(view, code, wparam, lparam);
        }
        return 0;
    });
}

}  // namespace Orvane3
