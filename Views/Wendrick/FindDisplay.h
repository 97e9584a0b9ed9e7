// The find results shown in the waveform control, asked of the find node by message.  Results
// are read once and kept until the owner's next IWendrick::UpdateView (the find node changes
// them only by a new search, after which the view is updated), and a range query is not
// repeated while the visible range and the group stay the same: a paint sends at most one
// range query and one query per result it has not seen before.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Views/Wendrick/ILogicCallback.h"

namespace Orvane3 {

struct FindResult {
    uint32_t source = 0;
    int64_t begin = 0;  // samples of the frame
    int64_t end = 0;
    COLORREF color = 0;
};

class FindDisplay {
public:
    // Fade table: alpha of the shown result by step 0..19.
    static uint8_t FadeAlpha(uint32_t step) { return step < 20 ? uint8_t(200 - 10 * step) : 0; }

    double rate = 100000000.0;
    ILogicCallback* callback = nullptr;
    uint32_t currentFind = 0;
    uint32_t fadeStep = 0;
    uint32_t findGroup = 0;
    bool showAll = false;
    std::map<uint32_t, std::vector<uint32_t>> bySource;  // the last range answer

    // Message 186 over [begin, end] samples (only with the show-all flag); false when there is
    // no answer (the map is then empty).
    bool QueryRange(int64_t begin, int64_t end);
    // Message 184; false for an empty or unreadable answer.
    bool GetResult(uint32_t findId, FindResult& result);
    // Message 185: names and ids, each followed by ";" (both empty without an answer).
    void GetGroupNames(std::wstring& names, std::wstring& ids);
    // Forgets what was read.
    void Invalidate();

private:
    std::map<uint32_t, FindResult> results_;
    std::map<uint32_t, bool> unknown_;
    bool haveRange_ = false;
    uint32_t rangeGroup_ = 0;
    int64_t rangeBegin_ = 0, rangeEnd_ = 0;
};

}  // namespace Orvane3
