// What an analysis node does only after it has let go of its lock: messages to other nodes,
// notices to the nodes subscribed to its names, and calls into its list and property pane
// (which run on the user-interface thread).  A node's entry point collects them while it
// holds its lock and runs them, in the order collected, once the lock is released, so that no
// receiver ever runs while the node is locked (a receiver that asks the node again, or waits
// for the user-interface thread while that thread waits for the node, would otherwise block).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "Orvane/framework/ProjectHost.h"
#include "common/PropertyAccess.h"

class NodeOutbox {
public:
    explicit NodeOutbox(const ProjectHost* host) : host_(host) {}
    NodeOutbox(const NodeOutbox&) = delete;
    NodeOutbox& operator=(const NodeOutbox&) = delete;
    // Declared before the entry point's lock guard, so that this runs after the guard let go.
    ~NodeOutbox() { Run(); }

    // Runs on the thread that runs the outbox.
    void Later(std::function<void()> work) { work_.push_back({false, std::move(work)}); }
    // Runs on the user-interface thread (directly when the outbox runs there).
    void OnUi(std::function<void()> work) { work_.push_back({true, std::move(work)}); }
    bool Empty() const { return work_.empty(); }

    void Run() {
        std::vector<Item> work = std::move(work_);
        work_.clear();
        for (Item& item : work) {
            if (item.ui)
                RunOnUiThread(host_, item.work);
            else
                item.work();
        }
    }

private:
    struct Item {
        bool ui;
        std::function<void()> work;
    };
    const ProjectHost* host_;
    std::vector<Item> work_;
};

// Shows a node's sheet in the property pane once the node let go of its lock: the sheet's text,
// or an empty pane for an empty text.
inline void ShowSheetLater(CPropertyAccess& sheet, std::wstring text, NodeOutbox& out) {
    out.OnUi([&sheet, text = std::move(text)] {
        sheet.ResetShown();
        if (!text.empty()) sheet.AddShownText(text);
        sheet.Show();
    });
}
