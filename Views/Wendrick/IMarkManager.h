// The frame's access to marks.  The frame stores no marks: every question and change becomes
// a mark message of the waveform view's table, sent through ILogicCallback and answered by the
// project's mark node.  Positions are sample positions of the frame (64-bit floats, seconds ×
// the frame's sample rate); ids are 32-bit (group id in the high half), 0 meaning none.
//
// Without a callback nothing is sent: queries answer 0, false or an empty text and leave their
// out values untouched.  User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace Orvane3 {

class IMarkManager {
public:
    // Stores the group shown by the view; with a callback, subscribes the view to it.
    virtual void SubscribeGroup(uint32_t groupId) = 0;
    // The groups' names and ids, each followed by ";".
    virtual void GetGroupNames(std::wstring& names, std::wstring& ids) = 0;
    virtual void GetGroupList(std::wstring& xml) = 0;
    virtual void GetMark(uint32_t id, std::wstring& name, uint32_t& type, double& begin,
                         double& end, COLORREF& back, COLORREF& text, std::wstring& iconPath,
                         uint32_t& icon, std::wstring& tip) = 0;
    virtual void GetMarkTip(uint32_t id, std::wstring& name, double& begin, std::wstring& tip) = 0;
    virtual void GetMarkType(uint32_t id, double& begin, uint32_t& type) = 0;
    virtual void GetMarkLabel(uint32_t id, std::wstring& name, double& begin, COLORREF& back,
                              COLORREF& text) = 0;
    virtual void GetMarkColor(uint32_t id, double& begin, COLORREF& back) = 0;
    virtual void GetMarkPosition(uint32_t id, double& begin) = 0;
    virtual void GetMarkInfo(uint32_t id, std::wstring& xml) = 0;
    virtual void AddMark(double position) = 0;
    virtual int DeleteMark(uint32_t id) = 0;
    virtual int DeleteAllMarks() = 0;
    virtual int SetMarkPosition(uint32_t id, double position) = 0;
    virtual int ActivateMark(uint32_t id) = 0;
    virtual int HideMark(uint32_t id) = 0;
    virtual int ShowManager() = 0;
    // The nearest mark after (before) the position; true when one was found.
    virtual bool GetNextMark(double position, uint32_t& id) = 0;
    virtual bool GetPrevMark(double position, uint32_t& id) = 0;
    // The next mark after the position when it begins within [position, limit].
    virtual bool GetNextMarkInRange(double position, double limit, uint32_t& id) = 0;
    // The mark list of the view's group (a GROUP element of ITEM children with NAME and ID).
    virtual std::wstring GetGroupMarkList() = 0;

protected:
    ~IMarkManager() = default;
};

// Bits of a mark's type.
inline constexpr uint32_t kMarkTypeSnapToEdges = 2;
inline constexpr uint32_t kMarkTypeMovable = 4;

}  // namespace Orvane3
