// The settings sheet of a driver: the capture parameters shown as a property sheet (the
// property XML of the property pane) and the user's edits taken back one item at a time.  The
// sheet holds the dependencies between the settings: the channel mode forces rate, memory and
// trigger settings, the sample type enables the rate or the clock edge, the current rate picks
// the rate values and units offered, and the model caps the rates and memory sizes.
//
// The register models show five groups; the 16-channel model a reduced sheet of four groups
// with its own units (no "Hz"), a 100 MHz clock base and no channel modes.
//
// Edits: IThessen::ApplySettings passes the item's property path (one double-quoted text in
// it, the item's NAME) and the new value; ApplyParameters takes a PARAMETERS element whose
// children name fields.  Either answers 1 (applied, the sheet stays as it is), 2 (applied, the
// sheet must be fetched again) or 0 (a value did not convert: every field is as it was).
//
// Threads: the user-interface thread only; the caller holds the lock that guards the record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "DeviceAPI/ThessenParam.h"
#include "common/hardware/ModelRecord.h"
#include "platform/types.h"

namespace Orvane3 {

struct FrequencySplit {
    double value = 0;
    int unit = 0;  // index into the sheet's unit table
};

// The sheet's units for a model: Hz, KHz, MHz, GHz (register models) or KHz, MHz, GHz (the
// 16-channel model).
int UnitCount(const ModelRecord& model);
uint64_t UnitMultiplier(const ModelRecord& model, int unit);
// The largest unit whose multiplier is not above the rate; no unit (value 0, unit 0) for a rate
// below the smallest unit.
FrequencySplit SplitFrequency(const ModelRecord& model, double rate);

class SettingManager {
public:
    explicit SettingManager(const ModelRecord& model);
    virtual ~SettingManager();
    SettingManager(const SettingManager&) = delete;
    SettingManager& operator=(const SettingManager&) = delete;

    // The record the sheet reads and edits (the implementation's live record).
    void SetParameters(std::shared_ptr<CThessenParam> parameters);
    const std::shared_ptr<CThessenParam>& parameters() const { return params_; }

    // The sheet text (no declaration).  FALSE when no record is set.
    BOOL GetSettings(std::wstring* text) const;
    int ApplySettings(std::wstring_view path, std::wstring_view value);
    int ApplyParameters(std::wstring_view xml);

private:
    struct SavedMode {
        double SAMPLEFREQ;
        uint32_t MEMORYSIZE, SAMPLETYPE, TRIGPOS, TRIGTYPE;
        int32_t COMPRESS;
    };
    // 0 absent, 2 applied; false when the value did not convert.
    bool ApplySpecial(const std::wstring& key, const std::wstring* text, int& result);

    const ModelRecord& model_;
    std::shared_ptr<CThessenParam> params_;
    SavedMode saved_;
};

}  // namespace Orvane3
