// The search engines of the find node: "Find/Yarvik.so" for buses of the data type "LOGIC".
// The node binds one finder per searched bus (SetCallBack, SetSource with the bus's data id),
// lets the setup view edit its condition (GetSetupView, GetCondition, SetCondition), then for
// each search calls Start with the begin time and SearchTo from its search worker until it
// answers FALSE or the worker is told to stop.  Every match is reported at once through
// IFindCallBack::OnFound.  The finder takes no lock: nothing else is called while SearchTo runs,
// except the stop request (Invoke with kFinderInvokeStop), which may come from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace Orvane3 {

class IFindCallBack {
public:
    // A match [begin, end) in seconds of the data set `source`; FALSE asks the finder to stop.
    virtual BOOL OnFound(uint32_t source, double begin, double end) = 0;
    // A match described by a text (not called by the logic finder).
    virtual BOOL OnFoundText(const wchar_t* text) = 0;

protected:
    ~IFindCallBack() = default;
};

class IFinderCondition {
public:
    // 0: the FINDITEM text naming the setup view and its dialog size.
    virtual BOOL GetSetupView(std::wstring* text) = 0;
    // 1: keeps the callback (the second argument is reserved).
    virtual BOOL SetCallBack(IFindCallBack* callback, int32_t reserved) = 0;
    // 2: the data set searched; a new id closes the old reader and opens the new one.
    virtual BOOL SetSource(uint32_t id) = 0;
    // 3: TRUE when a callback, the data manager, a reader and a usable condition are held.
    virtual BOOL IsReady() = 0;
    // 4: gives the data set back and destroys the finder.
    virtual BOOL Release() = 0;
    // 5: marks a condition as set (the text is not kept); FALSE for null.
    virtual BOOL SetText(const wchar_t* text) = 0;
    // 6: the last condition document that was accepted (empty before any).
    virtual BOOL GetCondition(std::wstring* text) = 0;
    // 7: reads a FINDINFO document; FALSE for null and for a document that is refused (it
    //    does not parse, or a value or time a condition uses is empty or cannot be read at
    //    the data set's sample rate): the previous condition stays.
    virtual BOOL SetCondition(const wchar_t* text) = 0;
    // 8: prepares a search from the time (seconds); FALSE when not ready or the data set's
    //    description cannot be read.
    virtual BOOL Start(double seconds) = 0;
    // 9: searches up to the time, writes back the time reached; FALSE when the data is
    //    exhausted up to there or the callback asked to stop.
    virtual BOOL SearchTo(double* seconds) = 0;
    // 10: kFinderInvokeDataEnd (first: low 32 bits, second: high 32 bits of the position)
    //     tells that the data set is complete up to the position: the run that reaches it is
    //     the last, and it is examined (and an open match closed) there.  kFinderInvokeStop,
    //     from any thread, ends a running SearchTo soon (it answers FALSE) and makes every
    //     later one answer FALSE until the next Start.  Answers 1 for them, 0 for any other
    //     code.
    virtual int Invoke(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t) = 0;

protected:
    ~IFinderCondition() = default;
};

inline constexpr int32_t kFinderInvokeDataEnd = 1;
inline constexpr int32_t kFinderInvokeStop = 2;

// Tells the finder where the data set it searches ended (IFinderCondition::Invoke).
inline int TellDataEnd(IFinderCondition* finder, int64_t end) {
    const uint64_t e = static_cast<uint64_t>(end);
    return finder->Invoke(kFinderInvokeDataEnd, static_cast<int32_t>(e & 0xFFFFFFFFu),
                          static_cast<int32_t>(e >> 32), 0, 0, 0, 0, 0, 0);
}

// Asks the finder to end the step it is in (IFinderCondition::Invoke).
inline int TellStop(IFinderCondition* finder) {
    return finder->Invoke(kFinderInvokeStop, 0, 0, 0, 0, 0, 0, 0, 0);
}

using CreateFinderConditionFunc = IFinderCondition* (*)();
inline constexpr const char* kCreateFinderConditionExport = "CreateFinderCondition";
inline constexpr const wchar_t* kLogicFinderLibrary = L"Find\\Yarvik.dll";

}  // namespace Orvane3
