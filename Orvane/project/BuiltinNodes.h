// The built-in nodes 1 to 6: marks, trigger, aliases, measurements, searches and statistics.
// Each is a node without a module library that handles its own messages.  The mark, alias,
// measure and statistics nodes are the analysis nodes' own (Orvane/analysis), the trigger node
// is Orvane/trigger's; the others carry
// no message table yet, open no view and keep no data; the operations the project calls on
// them are in place.
#pragma once

#include <atomic>
#include <string>

#include "Orvane/analysis/AliasDevice.h"
#include "Orvane/analysis/MarkDevice.h"
#include "Orvane/analysis/MeasureDevice.h"
#include "Orvane/analysis/StatisticsDevice.h"
#include "Orvane/framework/BaseDevice.h"
#include "Orvane/trigger/TriggerDevice.h"

class CBuiltinDevice : public CBaseDevice {
public:
    explicit CBuiltinDevice(std::wstring name) : name_(std::move(name)) {}

    BOOL Create(const wchar_t* itemText, uint32_t id, ProjectHost* host) override;
    BOOL Open() override;
    BOOL GetStateText(std::wstring& text) override;
    // Every message that reaches a built-in node is its own to handle.
    BOOL OnMessage(const Orvane3::MessageRecord& record) override;
    // The node's message table from its own resource text.
    virtual BOOL LoadOwnInfo();

private:
    std::wstring name_;
};

class COVFindDevice final : public CBuiltinDevice {
public:
    COVFindDevice() : CBuiltinDevice(L"Find") {}
    // Set when the number of results changed; the periodic refresh then calls RefreshCount
    // and clears it.
    std::atomic<bool> countChanged{false};
    void RefreshCount() {}
};
