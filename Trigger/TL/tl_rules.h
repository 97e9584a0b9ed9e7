// Pieces of step preparation that several image generators share.
#pragma once

#include <string>

#include "tl_tree.h"

namespace tl {

class TLContext;

// The two leaves of a step whose condition is one operator node over two leaves.
struct TLPair {
    TLCondNode* root = nullptr;
    TLItem* left = nullptr;
    TLItem* right = nullptr;
    bool Valid() const { return left && right; }
};
TLPair PairOf(TLCondNode* condition);

// Reports, at the event's position, that a step uses a condition the target cannot encode;
// false when the step's condition holds one: `present` tests, compare codes the target's
// fields cannot hold (`allow_goes` false refuses `goes`).
bool CheckEncodable(TLContext& ctx, const TLStep* step, bool allow_goes);

// Reports, at the event's position, that the step's event carries qualifiers (`dropped`, of
// the event's own) that the record form the step takes cannot hold; false when `dropped`
// holds any.  A qualifier is never left out of an image without a word: the trigger would
// fire on the first match instead.
bool RefuseQualifiers(TLContext& ctx, const TLStep* step, const TLEvent* event, uint32_t dropped);
// The same for every event among the one or two leaves of a step's condition: `encoded` are
// the qualifiers the target holds (in records or by its rewrites).
bool CheckQualifiers(TLContext& ctx, const TLStep* step, uint32_t encoded);

// The open maximum of `lasts time > T` (and of an event without lasts).
inline bool IsOpenMaximum(double seconds) {
    return seconds >= 9e14;
}

}  // namespace tl
