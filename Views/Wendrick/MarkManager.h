// The frame's IMarkManager: every operation becomes one mark message through the owner's
// callback (no mark is stored), with positions converted between the frame's samples and the
// seconds the messages carry.
//
// Painting does not ask per mark and per paint: the strips read a snapshot of the marks
// (Marks), built once by walking the marks and reading each in one exchange, and kept until
// something may have changed them: IWendrick::UpdateView (the owner calls it when the mark
// node reports a change), a change made through this manager, a new callback, group or rate.
// A mark moved through the manager is moved in the snapshot as well, so a drag costs one
// message per step.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Views/Wendrick/ILogicCallback.h"
#include "Views/Wendrick/IMarkManager.h"

namespace Orvane3 {

struct MarkEntry {
    uint32_t id = 0;
    std::wstring name;
    uint32_t type = 0;
    double begin = 0;  // samples
    double end = 0;
    COLORREF back = 0;
    COLORREF text = 0;
    std::wstring tip;
};

class CMarkManager final : public IMarkManager {
public:
    // The most marks a snapshot holds.
    static constexpr std::size_t kSnapshotLimit = 65536;

    void SetCallback(ILogicCallback* callback);
    ILogicCallback* callback() const { return callback_; }
    void SetRate(double rate);
    double rate() const { return rate_; }
    uint32_t groupId() const { return group_; }

    // --- the snapshot the strips paint from -------------------------------------------------
    // Every mark in order of position.
    const std::vector<MarkEntry>& Marks();
    // Marks whose position lies in [from, to].
    std::vector<const MarkEntry*> MarksIn(double from, double to);
    // A mark by id, from the snapshot or read once and kept with it; null when unknown.
    const MarkEntry* CachedMark(uint32_t id);
    void InvalidateMarks();
    int snapshotBuilds() const { return builds_; }

    // --- IMarkManager -----------------------------------------------------------------------
    void SubscribeGroup(uint32_t groupId) override;
    void GetGroupNames(std::wstring& names, std::wstring& ids) override;
    void GetGroupList(std::wstring& xml) override;
    void GetMark(uint32_t id, std::wstring& name, uint32_t& type, double& begin, double& end,
                 COLORREF& back, COLORREF& text, std::wstring& iconPath, uint32_t& icon,
                 std::wstring& tip) override;
    void GetMarkTip(uint32_t id, std::wstring& name, double& begin, std::wstring& tip) override;
    void GetMarkType(uint32_t id, double& begin, uint32_t& type) override;
    void GetMarkLabel(uint32_t id, std::wstring& name, double& begin, COLORREF& back,
                      COLORREF& text) override;
    void GetMarkColor(uint32_t id, double& begin, COLORREF& back) override;
    void GetMarkPosition(uint32_t id, double& begin) override;
    void GetMarkInfo(uint32_t id, std::wstring& xml) override;
    void AddMark(double position) override;
    int DeleteMark(uint32_t id) override;
    int DeleteAllMarks() override;
    int SetMarkPosition(uint32_t id, double position) override;
    int ActivateMark(uint32_t id) override;
    int HideMark(uint32_t id) override;
    int ShowManager() override;
    bool GetNextMark(double position, uint32_t& id) override;
    bool GetPrevMark(double position, uint32_t& id) override;
    bool GetNextMarkInRange(double position, double limit, uint32_t& id) override;
    std::wstring GetGroupMarkList() override;

private:
    struct Fields {
        bool hasName = false, hasType = false, hasBegin = false, hasEnd = false, hasBack = false,
             hasText = false, hasIconPath = false, hasIcon = false, hasTip = false;
        MarkEntry mark;
        std::wstring iconPath;
        uint32_t icon = 0;
    };
    // Sends 150 and parses the answer; false when it is empty or does not parse.
    bool ReadMark(uint32_t id, Fields& fields);
    int Send(uint32_t message, MessageArg first, MessageArg second);
    void BuildSnapshot();

    double rate_ = 1.0;
    ILogicCallback* callback_ = nullptr;
    uint32_t group_ = 0;
    bool valid_ = false;
    int builds_ = 0;
    std::vector<MarkEntry> marks_;
    std::map<uint32_t, MarkEntry> extra_;  // marks read by id outside the walk (id 0: none)
};

}  // namespace Orvane3
