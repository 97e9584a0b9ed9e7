// The built-in nodes 1 to 6: marks, trigger, aliases, measurements, searches and statistics.
// Each is a node without a module library that handles its own messages.  The mark, alias,
// measure, find and statistics nodes are the analysis nodes' own (Orvane/analysis), the
// trigger node is Orvane/trigger's.
#pragma once

#include <atomic>
#include <string>

#include "Orvane/analysis/AliasDevice.h"
#include "Orvane/analysis/FindDevice.h"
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

