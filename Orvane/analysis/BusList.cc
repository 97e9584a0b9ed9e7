/*
 * Turns the links of a node's first input into option texts and data ids, and answers look-ups in
 * both directions. Look-ups by data id walk the links as they are at that moment, while look-ups
 * by text use ids_, which the last rebuilds filled. text_ caches the joined list; when it is empty
 * it counts as out of date, and GetListText builds it again. ChooseBus combines these to keep or
 * replace the bus an item has stored.
 */
#include "Orvane/analysis/BusList.h"

#include <vector>

#include "Orvane/framework/BaseDevice.h"
#include "common/xml/XmlValue.h"

void CBusList::SetOwner(CBaseDevice* owner) {
    std::lock_guard<std::mutex> g(lock_);
    owner_ = owner;
    text_.clear();
}

// Copies the links while WithInBuses runs and calls f only after it has returned, so f may ask the
// project for a name. f returns false to end the walk. A link without a source bus is still passed
// on, with declared left false.
template <class F>
void CBusList::ForEachSource(F&& f) const {
    CBaseDevice* owner = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        owner = owner_;
    }
    if (!owner) return;
    std::vector<Source> sources;
    owner->WithInBuses([&](std::vector<std::unique_ptr<InBusRecord>>& ins) {
        if (ins.empty()) return;
        for (const BusConnection& c : ins.front()->connections) {
            Source s;
            s.node = c.sourceNode;
            if (c.source) {
                const OutBusInfo info = c.source->Info();
                s.busName = info.displayCaption;
                s.dataType = info.dataType;
                s.childType = info.childType;
                s.dataId = info.dataId;
                s.declared = info.present;
            }
            sources.push_back(std::move(s));
        }
    });
    for (const Source& s : sources)
        if (!f(s)) break;
}

BOOL CBusList::RebuildBusList() {
    std::wstring text;
    std::vector<std::pair<std::wstring, uint32_t>> entries;
    ForEachSource([&](const Source& s) {
        const std::wstring name = GetSourceName(s.node);
        if (s.declared) {
            std::wstring option = name + L"." + s.busName;
            text += option + L";";
            entries.emplace_back(std::move(option), s.dataId);
        }
        return true;
    });
    while (!text.empty() && text.back() == L';') text.pop_back();
    std::lock_guard<std::mutex> g(lock_);
    text_ = std::move(text);
    for (auto& [option, id] : entries) ids_[option] = id;
    return TRUE;
}

std::wstring CBusList::GetListText() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!text_.empty()) return text_;
    }
    // RebuildBusList takes lock_ itself and std::mutex is not recursive, so the guard above has to
    // end with its block before this call.
    RebuildBusList();
    std::lock_guard<std::mutex> g(lock_);
    return text_;
}

BOOL CBusList::FindBusId(const std::wstring& text, uint32_t& id) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = ids_.find(text);
    if (it == ids_.end()) return FALSE;
    id = it->second;
    return TRUE;
}

bool CBusList::FindSource(uint32_t id, Source& found) const {
    bool matched = false;
    ForEachSource([&](const Source& s) {
        if (s.dataId != id) return true;
        matched = s.declared;
        if (matched) found = s;
        return false;
    });
    return matched;
}

BOOL CBusList::GetBusFullName(uint32_t id, std::wstring& text) {
    Source s;
    const bool found = FindSource(id, s);
    if (found) text = GetSourceName(s.node) + L"." + s.busName;
    std::lock_guard<std::mutex> g(lock_);
    text_.clear();
    return found ? TRUE : FALSE;
}

BOOL CBusList::GetBusType(uint32_t id, std::wstring& dataType, std::wstring& childType) {
    Source s;
    const bool found = FindSource(id, s);
    if (found) {
        dataType = s.dataType;
        childType = s.childType;
    }
    std::lock_guard<std::mutex> g(lock_);
    text_.clear();
    return found ? TRUE : FALSE;
}

std::wstring CBusList::GetSourceName(uint32_t node) const {
    CBaseDevice* owner = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        owner = owner_;
    }
    return owner ? GetNodeNameText(owner->GetHost(), node) : std::wstring();
}

BOOL CBusList::ChooseBus(std::wstring& text, uint32_t& id) {
    const std::wstring list = GetListText();
    // An empty text is never looked up in the list; it goes straight to the first option.
    if (!text.empty() && FindListItem(list, text) >= 0) return FALSE;
    GetListItem(list, text, 0);
    FindBusId(text, id);
    return TRUE;
}
