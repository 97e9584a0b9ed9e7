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

// The open maximum of `lasts time > T` (and of an event without lasts).
inline bool IsOpenMaximum(double seconds) {
    return seconds >= 9e14;
}

}  // namespace tl
