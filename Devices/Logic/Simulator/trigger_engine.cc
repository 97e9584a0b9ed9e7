/*
 * Runs compiled trigger programs over arrays of samples, one 32-bit word of channel levels each,
 * and returns the sample at which the trigger fires, or -1. Load decodes and checks an image into
 * steps; Find then walks the samples, lets the current step choose its true or false branch,
 * applies that branch's timer and counter verbs, and goes on at the next sample. Steps that can
 * only wait are skipped over by searching for the next sample that matters. Block triggers match a
 * pattern of bus values instead of a program. Load has to succeed before Find can return a hit.
 */
#include "Devices/Logic/Simulator/trigger_engine.h"

#include <algorithm>
#include <cmath>

#include "Devices/Logic/Simulator/control_frame.h"

namespace sim {
namespace {

// As the upper bound of a lasts test this means that there is none, and Lasts then decides by the
// minimum alone.
constexpr uint32_t kNoMaximum = 0xFFFFFFFFu;
// Control bits no record uses.
constexpr uint32_t kUnusedControl = 0xF000000Fu;

// An image of whole records, at most `most` bytes; false with the reason otherwise.
bool WholeRecords(std::string_view image, size_t record, size_t most, std::wstring& error) {
    // The empty image is named apart because 0 is a multiple of any record size and would
    // otherwise pass.
    if (!image.empty() && image.size() % record == 0 && image.size() <= most) return true;
    error = L"the trigger program has " + std::to_wstring(image.size()) + L" bytes, not whole " +
            std::to_wstring(record) + L"-byte records (at most " + std::to_wstring(most) + L")";
    return false;
}

bool Bit(uint32_t word, int n) {
    return (word >> n) & 1u;
}

// The compare codes of the 3-bit fields: never, always, ==, >, <, >=, <=, !=.
template <class T>
bool Compare(uint32_t code, T a, T b) {
    switch (code) {
        case 1: return true;
        case 2: return a == b;
        case 3: return a > b;
        case 4: return a < b;
        case 5: return a >= b;
        case 6: return a <= b;
        case 7: return a != b;
        default: return false;
    }
}

// The first sample of [i, n) for which `p`(sample, previous sample) holds; -1 when none.
template <class P>
int64_t Scan(const uint32_t* s, int64_t i, int64_t n, uint32_t in, P p) {
    if (i >= n) return -1;
    // The first sample of the array serves as its own predecessor, so there can be no edge at 0. A
    // scan from a later sample looks at the real one before it and does see an edge exactly at i.
    uint32_t prev = (i > 0 ? s[i - 1] : s[i]) & in;
    for (; i < n; ++i) {
        const uint32_t c = s[i] & in;
        if (p(c, prev)) return i;
        prev = c;
    }
    return -1;
}

// The smallest d >= 1 with floor(d * ratio) >= target.
int64_t SamplesReaching(double ratio, uint64_t target) {
    // A target of 0 is already reached, but the result is a number of samples and at least 1.
    if (target == 0) return 1;
    const auto clocks = [ratio](int64_t d) { return static_cast<uint64_t>(std::floor(d * ratio)); };
    // The division gives an estimate that rounding can put off by a little, and the two loops move
    // it to the exact answer. With a ratio of 0.5 a target of 3 gives 6, as floor(6 * 0.5) is 3
    // and floor(5 * 0.5) is 2. The ratio must be above zero, or the second loop would not end.
    int64_t d = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(double(target) / ratio)));
    while (d > 1 && clocks(d - 1) >= target) --d;
    while (clocks(d) < target) ++d;
    return d;
}

// The clock of the sequencer's timer does not follow the sample rate in general: at 100 MHz it
// makes 2 clocks a sample, at 500 MHz half a clock.
double SequencerRate(double rate) {
    return rate == 500e6 || rate == 250e6 ? 250e6 : 200e6;
}
// Lasts tests count samples, except at 500 MHz, where one clock covers two samples.
double LastsRate(double rate) {
    return rate == 500e6 || rate == 250e6 ? 250e6 : rate;
}

// The sequencer's timer: counts `ratio` clocks a sample while started.
struct SequencerTimer {
    double ratio = 1;
    // Clocks gathered up to `start`; while the timer is stopped this is its whole value.
    uint64_t base = 0;
    int64_t start = 0;
    bool running = false;

    uint64_t At(int64_t j) const {
        // The sample of the start itself reads `base`; the first clocks are counted at the sample
        // after it.
        if (!running || j <= start) return base;
        return base + static_cast<uint64_t>(std::floor((j - start) * ratio));
    }
    // The first sample from i at which the timer reaches `target`; -1 when it never does.
    int64_t Reaches(int64_t i, uint64_t target) const {
        // Having passed this line, `base` is below the target, so the subtraction further down
        // cannot wrap.
        if (At(i) >= target) return i;
        if (!running || ratio <= 0) return -1;
        // The result may lie past the end of the samples, which the callers have to check. The
        // maximum keeps it from falling before i.
        return std::max(i, start + SamplesReaching(ratio, target - base));
    }
    // 1 start (a started timer runs on), 2 stop, 3 clear (a started timer runs on from 0).
    void Apply(uint32_t verb, int64_t j) {
        switch (verb) {
            case 1:
                // Starting again while running must not move `start`, or the clocks counted so far
                // would be lost.
                if (!running) {
                    running = true;
                    start = j;
                }
                break;
            case 2:
                // The count is taken before `running` is cleared, because At returns the bare
                // `base` for a stopped timer.
                base = At(j);
                running = false;
                break;
            case 3:
                base = 0;
                start = j;
                break;
            default: break;
        }
    }
};

// 1 inc, 2 des, 3 clear.
void ApplyCounter(uint32_t verb, uint32_t& counter) {
    // The counter is unsigned and wraps: a decrement at 0 gives 0xFFFFFFFF.
    switch (verb) {
        case 1: ++counter; break;
        case 2: --counter; break;
        case 3: counter = 0; break;
        default: break;
    }
}

}  // namespace

// The sequencer's run-time state while it walks the samples.
struct TriggerEngine::Run {
    const uint32_t* s;
    int64_t n;
    // The channels the program may see; the others read as 0 in every test of a step.
    uint32_t in;
    SequencerTimer timer;
    double lastsRatio;  // lasts clocks per sample
    uint32_t counter = 0;

    uint32_t At(int64_t j) const { return s[j] & in; }
    // Sample 0 is its own predecessor, as in Scan, so both ways of testing an edge agree there.
    uint32_t Before(int64_t j) const { return (j > 0 ? s[j - 1] : s[j]) & in; }

    static bool Base(const Step& st, uint32_t c) {
        const uint32_t v = c & st.mask;
        // Code 0 compares false, so joined by `or` a cleared second comparison leaves the decision
        // to the first.
        const bool a = Compare(st.cmp1, v, st.v1), b = Compare(st.cmp2, v, st.v2);
        return st.andJoin ? a && b : a || b;
    }
    // Whether the step's event happens on going from level p to level c. An edge compares the new
    // level with v1 and the old one with v2: mask 0x10 with v1 0x10, v2 0 and both codes == is a
    // rising edge of channel 4. A sync needs a fall among the `low` channels or a rise among the
    // `high` ones. Other events need a matching level and, unless `level` is set, a change among
    // the masked channels at that sample.
    static bool Holds(const Step& st, uint32_t c, uint32_t p) {
        switch (st.kind) {
            case Kind::kEdge:
                return ((c ^ p) & st.mask) && Compare(st.cmp1, c & st.mask, st.v1) &&
                       Compare(st.cmp2, p & st.mask, st.v2);
            case Kind::kSync:
                return (((p & ~c) & st.low) | ((~p & c) & st.high)) && Base(st, c);
            default:
                return (st.level || ((c ^ p) & st.mask)) && Base(st, c);
        }
    }
    // The first sample from i at which the step's event holds.
    int64_t FindEvent(const Step& st, int64_t i) const {
        // The common tests get a loop of their own without the switches of Holds. They must give
        // the same answers as the general scan at the end, so a change to Holds or Base has to be
        // made here too. With `or` and a second code of 0, Base comes down to the first
        // comparison.
        if (st.kind == Kind::kEvent && st.level && st.cmp2 == 0 && !st.andJoin) {
            const uint32_t m = st.mask, v = st.v1;
            switch (st.cmp1) {
                case 0: return -1;
                case 1: return i < n ? i : -1;
                case 2: return Scan(s, i, n, in, [m, v](uint32_t c, uint32_t) { return (c & m) == v; });
                case 7: return Scan(s, i, n, in, [m, v](uint32_t c, uint32_t) { return (c & m) != v; });
                default: break;
            }
        }
        if (st.kind == Kind::kEdge && st.andJoin) {
            const uint32_t m = st.mask, v1 = st.v1, v2 = st.v2;
            if (st.cmp1 == 2 && st.cmp2 == 2)  // rising or falling
                return Scan(s, i, n, in, [m, v1, v2](uint32_t c, uint32_t p) {
                    return (c & m) == v1 && (p & m) == v2 && ((c ^ p) & m);
                });
            // Both comparisons always true leaves the change itself as the condition.
            if (st.cmp1 == 1 && st.cmp2 == 1)  // either
                return Scan(s, i, n, in, [m](uint32_t c, uint32_t p) { return ((c ^ p) & m) != 0; });
        }
        return Scan(s, i, n, in, [&st](uint32_t c, uint32_t p) { return Holds(st, c, p); });
    }

    void Apply(const Branch& b, int64_t j) {
        timer.Apply(b.timer, j);
        ApplyCounter(b.counter, counter);
    }

    // A lasts step entered at i: the decision sample and its branch; false when the samples
    // end first.
    bool Lasts(const Step& st, int64_t i, int64_t& at, bool& truth) const {
        // A level that does not hold on entry decides for the false branch at once, without
        // waiting for it to begin.
        if (!Base(st, At(i))) {
            at = i;
            truth = false;
            return true;
        }
        // The level may have begun before the step was entered, so its length is counted from its
        // real start, even if that lies before the sample where the search began.
        int64_t a = i;
        while (a > 0 && Base(st, At(a - 1))) --a;
        // One past the last sample of the level, or n when it still holds at the end of the
        // samples.
        int64_t e = i;
        while (e < n && Base(st, At(e))) ++e;
        const auto clocks = [this](int64_t d) {
            return static_cast<uint64_t>(std::floor(d * lastsRatio));
        };
        if (st.high == kNoMaximum) {
            // True once the run has outlasted the minimum.
            const int64_t j = std::max(i, a + SamplesReaching(lastsRatio, uint64_t(st.low) + 1) - 1);
            // With a minimum of 50 clocks, one a sample, and a level from 30, more than 50 needs
            // 51 samples. Sample 30 is the first of them, hence the - 1, and the decision falls at
            // 80.
            if (j < e) {
                at = j;
                truth = true;
                return true;
            }
            // The level still holds at the end of the samples, too short so far: more samples
            // could decide either way, so there is no decision.
            if (e >= n) return false;
            at = e;
            truth = false;
            return true;
        }
        // False as soon as the run reaches the maximum, else decided where it ends.
        const int64_t j = std::max(i, a + SamplesReaching(lastsRatio, st.high) - 1);
        // With a maximum of 25 clocks and a level from 0 the 25th sample is 24, and the false
        // branch is taken there although the level goes on. A step entered later than that decides
        // at its entry.
        if (j < e) {
            at = j;
            truth = false;
            return true;
        }
        if (e >= n) return false;
        // Both bounds are exclusive: 30 clocks pass a window of 20 to 40 and are decided at the
        // first sample after the level.
        const uint64_t d = clocks(e - a);
        at = e;
        truth = d > st.low && d < st.high;
        return true;
    }

    // A delay step entered at i: the sample at which it takes a branch and which; false when
    // the samples end first.
    bool Delay(const Step& st, int64_t i, int64_t& at, bool& truth) {
        const auto reached = [&](int64_t j) {
            // A delay cannot fall due before something has started the timer, whatever the
            // comparison and the count.
            if (!timer.running) return false;
            const uint64_t t = timer.At(j), x = st.count;
            // Equality is met at a sequencer clock within the sample that reaches the count.
            return st.ccmp == 2 ? t >= x : Compare<uint64_t>(st.ccmp, t, x);
        };
        for (int64_t j = i; j < n;) {
            const uint32_t c = At(j);
            const bool occurs = Holds(st, c, Before(j));
            if (occurs) {
                // The clear comes before the branch's own verbs, so that a start among them begins
                // at zero on this sample.
                if (st.pulse) timer.Apply(3, j);  // the pulse is timed from its start
                Apply(st.onTrue, j);
            }
            // Tested after the verbs and before the false branch, so at a sample where the delay
            // falls due the true branch wins. A pulse must also still hold its level.
            if (reached(j) && (!st.pulse || Base(st, c))) {
                at = j;
                truth = true;
                return true;
            }
            // With an else branch that does something the step leaves at the first sample without
            // its event. After an event it stays and looks at the next sample.
            if (!occurs && !st.falseIdle) {
                at = j;
                truth = false;
                return true;
            }
            // Waiting: skip to the next sample that can change the outcome.
            int64_t next = j + 1;
            // An idle false branch changes nothing, so the samples up to the next event or the
            // timer's due time can be passed over. In the other cases the walk goes on sample by
            // sample.
            if (st.falseIdle && !occurs) {
                int64_t event = FindEvent(st, next);
                if (event < 0) event = n;
                int64_t due = n;
                // The due time is computed for equality alone; a running timer with another
                // comparison is looked at on every sample.
                if (timer.running && st.ccmp == 2) {
                    due = timer.Reaches(next, st.count);
                    if (due < 0) due = n;
                    // A pulse delay that is due only counts while the pulse lasts.
                    if (st.pulse && due < event) {
                        // Searches for the end of the pulse up to and including the due sample.
                        // Since `due` is below `event`, and that is at most n, the scan stays
                        // inside the samples.
                        const int64_t end = Scan(s, next, due + 1, in, [&st](uint32_t x, uint32_t) {
                            return !Base(st, x);
                        });
                        // The pulse ended too early: its due time is dropped and the step waits
                        // for the next event, which times a new pulse.
                        if (end >= 0) due = n;
                    }
                } else if (timer.running) {
                    due = next;
                }
                next = std::min(event, due);
            }
            j = next;
        }
        return false;
    }

    // The first sample from i at which a timer or counter comparison holds; -1 when it never
    // does while the step waits.
    int64_t Comparison(const Step& st, int64_t i) const {
        // Nothing changes the counter while the step waits, so the comparison holds now or not at
        // all.
        if (!st.timer) return Compare(st.ccmp, counter, st.count) ? i : -1;
        const uint64_t t = timer.At(i), x = st.count;
        if (Compare<uint64_t>(st.ccmp, t, x)) return i;
        // A waiting step's timer can only rise, so each code has one value to wait for: the count
        // itself for == and >=, one more for > and !=. The sum is made in 64 bits and does not
        // wrap at the largest count.
        switch (st.ccmp) {
            case 2:
            case 5: return timer.Reaches(i, x);
            case 3:
            case 7: return timer.Reaches(i, x + 1);
            default: return -1;  // never, or a bound the rising timer has passed
        }
    }
};

bool TriggerEngine::Load(std::string_view image, std::wstring& error) {
    // Cleared before any check, so a refused image leaves the engine without a program and not
    // with the previous one.
    steps_.clear();
    if (!WholeRecords(image, kRecordSize, kMaxImage, error)) return false;
    const size_t count = image.size() / kRecordSize;
    std::vector<Step> steps(count);
    for (size_t r = 0; r < count; ++r) {
        const char* rec = image.data() + r * kRecordSize;
        const auto fail = [&](const std::wstring& what) {
            error = L"trigger program record " + std::to_wstring(r) + L": " + what;
            return false;
        };
        Step& st = steps[r];
        // Control word of the 32-byte record; its bits choose the comparison codes and, further
        // down, the kind of the step.
        const uint32_t control = GetU32(rec + 0x1c);
        if (control & kUnusedControl) return fail(L"unknown control bits");
        const auto branch = [&](size_t offset, Branch& b) {
            // A branch is 16 bits, low byte first: step in 0-7, timer verb in 8-9, counter verb in
            // 10-11, fire in 12-13, the top two zero. 0x1105 starts the timer and fires, and its
            // step 5 then does not matter.
            const uint32_t h = static_cast<uint8_t>(rec[offset]) |
                               uint32_t(static_cast<uint8_t>(rec[offset + 1])) << 8;
            const uint32_t fire = (h >> 12) & 3u;
            if ((h >> 14) || fire > 1) return false;
            b.step = h & 0xFFu;
            b.timer = (h >> 8) & 3u;
            b.counter = (h >> 10) & 3u;
            b.fire = fire == 1;
            // A branch that does not fire must name a record of this program. Find indexes the
            // steps without a check and relies on it.
            return b.fire || b.step < count;
        };
        if (!branch(0x18, st.onTrue)) return fail(L"the true branch jumps outside the program");
        if (!branch(0x1a, st.onFalse)) return fail(L"the false branch jumps outside the program");
        // The false branch comes back to its own record and touches neither timer nor counter.
        // Taking it only passes a sample, which is what lets Find jump ahead to the next event.
        st.falseIdle = !st.onFalse.fire && st.onFalse.step == r && st.onFalse.timer == 0 &&
                       st.onFalse.counter == 0;
        st.mask = GetU32(rec);
        st.v1 = GetU32(rec + 0x04);
        st.v2 = GetU32(rec + 0x08);
        st.low = GetU32(rec + 0x0c);
        st.high = GetU32(rec + 0x10);
        st.count = GetU32(rec + 0x14);
        st.cmp2 = (control >> 6) & 7u;
        st.cmp1 = (control >> 9) & 7u;
        st.andJoin = Bit(control, 13);
        st.ccmp = (control >> 21) & 7u;
        st.timer = Bit(control, 24);
        st.level = Bit(control, 27);
        const bool compare = Bit(control, 26), lasts = Bit(control, 20), pulse = Bit(control, 25);
        // The order of these tests is the precedence of the bits: external input, lasts,
        // comparison on a level, comparison on an event, edge, sync, plain event. Combinations
        // without a meaning are refused along the way.
        if (Bit(control, 5)) {
            st.kind = Kind::kExternal;  // waits for the external trigger input
        } else if (lasts) {
            if (compare) return fail(L"a lasts test with a counter or timer comparison");
            st.kind = Kind::kLasts;
        } else if (compare && st.level) {
            if (pulse) return fail(L"a pulse delay on a level test");
            st.kind = Kind::kCompare;
        } else if (compare) {
            if (pulse && !st.timer) return fail(L"a pulse delay timed by the counter");
            // A comparison without the level bit goes with an event: by the timer it is a delay
            // after it, by the counter a number of its occurrences.
            st.kind = st.timer ? Kind::kDelay : Kind::kOccurs;
            st.pulse = pulse;
        } else if (pulse) {
            return fail(L"a pulse delay without a timer comparison");
        } else if (Bit(control, 12)) {
            st.kind = Kind::kEdge;
        } else if (Bit(control, 4)) {
            st.kind = Kind::kSync;
        } else {
            st.kind = Kind::kEvent;
        }
    }
    // The program is put in place after the last record has passed, so a partly decoded one is not
    // run.
    steps_ = std::move(steps);
    error.clear();
    return true;
}

void TriggerEngine::SetSampleRate(double rate) {
    // Find divides by the rate, so zero, negative, infinite and NaN rates are replaced by 100 MHz.
    rate_ = rate > 0 && std::isfinite(rate) ? rate : 100e6;
}

int64_t TriggerEngine::Find(const uint32_t* samples, int64_t count, int64_t from,
                            uint32_t inputs, const ExternalInput& external) const {
    if (steps_.empty() || from < 0) return -1;
    // Clocks per sample for the timer and for lasts tests; at 100 MHz they are 2 and 1. The state
    // lives for one call, so every search starts with a stopped timer and a zero counter.
    Run run{samples, count, inputs, {SequencerRate(rate_) / rate_}, LastsRate(rate_) / rate_};
    uint32_t step = 0;
    for (int64_t i = from; i < count;) {
        const Step& st = steps_[step];
        int64_t at = i;
        bool truth = false;
        switch (st.kind) {
            case Kind::kNever:
                if (st.falseIdle) return -1;
                break;
            case Kind::kExternal:
                if (st.falseIdle) {
                    // The next high sample can lie beyond the samples given, and that counts as no
                    // trigger.
                    at = external.Next(i);
                    if (at < 0 || at >= count) return -1;
                } else if (!external.High(i)) {
                    break;
                }
                // The external input fires the trigger.
                run.Apply(st.onTrue, at);
                return at;
            case Kind::kDelay:
                if (!run.Delay(st, i, at, truth)) return -1;
                break;
            case Kind::kEvent:
            case Kind::kEdge:
            case Kind::kSync:
                // With an idle false branch the search goes straight to the event. Otherwise this
                // one sample decides, since a miss has to take its branch.
                if (st.falseIdle) {
                    at = run.FindEvent(st, i);
                    if (at < 0) return -1;
                    truth = true;
                } else {
                    truth = Run::Holds(st, run.At(i), run.Before(i));
                }
                break;
            case Kind::kLasts:
                if (!run.Lasts(st, i, at, truth)) return -1;
                break;
            case Kind::kCompare:
                if (st.falseIdle) {
                    at = run.Comparison(st, i);
                    // The timer's due time is computed without regard to the number of samples, so
                    // it is checked here.
                    if (at < 0 || at >= count) return -1;
                    truth = true;
                } else {
                    truth = run.Comparison(st, i) == i;
                }
                break;
            case Kind::kOccurs: {
                if (st.falseIdle) {
                    at = run.FindEvent(st, i);
                    if (at < 0) return -1;
                } else if (!Run::Holds(st, run.At(i), run.Before(i))) {
                    break;
                }
                // The counter is compared before this occurrence is added. With ==, a count of 2
                // and a true branch that increments, events at 100 and 200 bring the counter to 2
                // and the one at 300 takes the branch.
                if (!Compare(st.ccmp, run.counter, st.count)) {
                    // An occurrence short of the count: the true branch's verbs only.
                    run.Apply(st.onTrue, at);
                    i = at + 1;
                    // The step stays the same; the next occurrence is looked for from the
                    // following sample.
                    continue;
                }
                truth = true;
                break;
            }
        }
        const Branch& b = truth ? st.onTrue : st.onFalse;
        run.Apply(b, at);
        if (b.fire) return at;
        step = b.step;
        // The next step starts one sample after the decision, so two steps cannot both act on the
        // same sample.
        i = at + 1;
    }
    return -1;
}

namespace {

// The 16-channel record's compare codes as the shared ones: 1 >, 2 <, 3 ==, 4 >=, 5 <=, 6 !=.
constexpr uint32_t kSixteenCompare[7] = {1, 3, 4, 2, 5, 6, 7};
// Its verb codes as the branch verbs: 2 start/inc (1), 3 stop/des (2), 1 clear (3).
constexpr uint32_t kSixteenVerb[4] = {0, 3, 1, 2};

}  // namespace

bool SixteenTriggerEngine::Load(std::string_view image, std::wstring& error) {
    steps_.clear();
    if (!WholeRecords(image, kRecordSize, kMaxImage, error)) return false;
    const size_t count = image.size() / kRecordSize;
    std::vector<Step> steps(count);
    for (size_t r = 0; r < count; ++r) {
        const auto* rec = reinterpret_cast<const uint8_t*>(image.data() + r * kRecordSize);
        const auto fail = [&](const std::wstring& what) {
            error = L"trigger program record " + std::to_wstring(r) + L": " + what;
            return false;
        };
        Step& st = steps[r];
        // Code 7 has no entry in the compare table and is refused before it could index past its
        // end. The bytes after 0x11 have to be zero.
        bool unused = (rec[0x0c] & 0xF8u) || (rec[0x11] & 0xE0u) || (rec[0x0c] & 7u) == 7 ||
                      (rec[0x11] & 7u) == 7;
        for (size_t i = 0x12; i < kRecordSize; ++i) unused |= rec[i] != 0;
        if (unused) return fail(L"unknown fields");
        // The flags hold the counter verb in bits 0-1, the timer verb in 2-3 and fire in 4-5. The
        // step is not checked against the length of the program, because Find gives a meaning to
        // steps past it.
        const auto branch = [&](uint8_t step, uint8_t flags, Branch& b) {
            if ((flags >> 6) || ((flags >> 4) & 3u) > 1) return false;
            b.step = step;
            b.counter = kSixteenVerb[flags & 3u];
            b.timer = kSixteenVerb[(flags >> 2) & 3u];
            b.fire = ((flags >> 4) & 3u) == 1;
            return true;
        };
        if (!branch(rec[0], rec[2], st.onTrue)) return fail(L"unknown true branch flags");
        if (!branch(rec[1], rec[3], st.onFalse)) return fail(L"unknown false branch flags");
        st.falseIdle = !st.onFalse.fire && st.onFalse.step == r && st.onFalse.counter == 0 &&
                       st.onFalse.timer == 0;
        st.mask = GetU32(rec + 0x04);
        st.value = GetU32(rec + 0x08);
        // The count starts at the odd offset 0x0d, directly after the event code, and runs up to
        // the comparison byte at 0x11.
        st.count = GetU32(rec + 0x0d);
        const uint32_t e = rec[0x0c] & 7u, c = rec[0x11] & 7u;
        st.event = e ? kSixteenCompare[e] : 0;
        st.compare = c ? kSixteenCompare[c] : 0;
        // A clear bit selects the timer, a set bit the counter.
        st.timer = !Bit(rec[0x11], 3);
        st.orJoin = Bit(rec[0x11], 4);
    }
    steps_ = std::move(steps);
    error.clear();
    return true;
}

int64_t SixteenTriggerEngine::Find(const uint32_t* samples, int64_t count, int64_t from) const {
    if (steps_.empty() || from < 0) return -1;
    uint32_t counter = 0;
    SequencerTimer timer;  // counts samples
    const auto apply = [&](const Branch& b, int64_t j) {
        ApplyCounter(b.counter, counter);
        timer.Apply(b.timer, j);
    };
    uint32_t step = 0;
    for (int64_t i = from; i < count;) {
        if (step >= steps_.size()) {
            // A record the program did not fill is cleared: it holds, and goes to record 0.
            step = 0;
            ++i;
            continue;
        }
        const Step& st = steps_[step];
        // The family has 16 channels, so the upper half of the sample is dropped even where the
        // mask has bits there.
        const auto event = [&st](uint32_t sample) {
            return Compare(st.event, sample & 0xFFFFu & st.mask, st.value);
        };
        const auto comparison = [&](int64_t j) {
            return st.timer ? Compare<uint64_t>(st.compare, timer.At(j), st.count)
                            : Compare(st.compare, counter, st.count);
        };
        const auto holds = [&](int64_t j) {
            // Without an event the comparison decides alone, and a record with neither holds at
            // once, which makes it an unconditional step.
            if (st.event == 0) return st.compare == 0 || comparison(j);
            if (st.compare == 0) return event(samples[j]);
            return st.orJoin ? event(samples[j]) || comparison(j)
                             : event(samples[j]) && comparison(j);
        };
        int64_t at = i;
        bool truth = holds(i);
        if (!truth && st.falseIdle) {
            // Waiting in the step: a counter stays as it is, so only the event can change; a
            // running timer is watched sample by sample.
            const bool constant = st.compare == 0 || !st.timer || !timer.running;
            // No event to wait for and a comparison that cannot change: the step would wait
            // forever.
            if (constant && st.event == 0) return -1;
            // Joined by `and`, a false comparison that stays false rules out every later event
            // too.
            if (constant && st.compare != 0 && !st.orJoin && !comparison(i)) return -1;
            // The comparison no longer matters here: it is absent, false beside an `or`, or true
            // beside an `and`. The event alone settles the outcome.
            if (constant) {
                const uint32_t m = st.mask & 0xFFFFu, v = st.value, code = st.event;
                at = code == 2 ? Scan(samples, i, count, 0xFFFFu,
                                      [m, v](uint32_t c, uint32_t) { return (c & m) == v; })
                               : Scan(samples, i, count, 0xFFFFu, [&](uint32_t c, uint32_t) {
                                     return Compare(code, c & m, v);
                                 });
            } else {
                at = -1;
                // A running timer may make the comparison true or false again between events, so
                // each sample gets the full test.
                for (int64_t j = i + 1; j < count; ++j)
                    if (holds(j)) {
                        at = j;
                        break;
                    }
            }
            if (at < 0) return -1;
            truth = true;
        }
        const Branch& b = truth ? st.onTrue : st.onFalse;
        apply(b, at);
        if (b.fire) return at;
        step = b.step;
        i = at + 1;
    }
    return -1;
}

bool BlockTrigger::Load(bool spi, std::string_view header, std::string_view data,
                        std::wstring& error) {
    // Stays false until the end, so a refusal midway, after some members have been written, still
    // leaves nothing for Find to use.
    loaded_ = false;
    const wchar_t* what = spi ? L"the SPI trigger block" : L"the queue trigger block";
    if (header.size() != 20) {
        error = std::wstring(what) + L" has no 20-byte header";
        return false;
    }
    // The last word packs three fields: bits 32-47 of the mask in its lower half, the number of
    // positions in bits 16-23, and the frame flag in the top byte.
    const uint32_t w4 = GetU32(header.data() + 16);
    const uint32_t length = (w4 >> 16) & 0xFFu;
    const uint64_t mask = GetU32(header.data() + 12) | uint64_t(w4 & 0xFFFFu) << 32;
    // The limit is tested first because the number can be up to 255, and shifting by 64 or more is
    // undefined. The mask must have exactly one low bit per position: 4 positions need 0xF.
    if (length > kMaxPositions || mask != (uint64_t(1) << length) - 1) {
        error = std::wstring(what) + L": " + std::to_wstring(length) +
                L" positions do not fit its mask (at most " + std::to_wstring(kMaxPositions) +
                L")";
        return false;
    }
    if (data.size() != 4 * size_t(length)) {
        error = std::wstring(what) + L" has " + std::to_wstring(data.size()) +
                L" bytes of data for " + std::to_wstring(length) + L" positions";
        return false;
    }
    spi_ = spi;
    data_ = GetU32(header.data());
    clock_ = GetU32(header.data() + 4);
    select_ = GetU32(header.data() + 8);
    frame_ = (w4 >> 24) != 0;
    positions_.clear();
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t v = GetU32(data.data() + 4 * i);
        if (!spi) {
            const int width = __builtin_popcount(data_);
            // A bus of 32 channels takes any value, and the shift by 32 that its test would need
            // is undefined.
            if (width < 32 && (v >> width) != 0) {
                error = std::wstring(what) + L": the value " + std::to_wstring(v) +
                        L" does not fit its bus of " + std::to_wstring(width) + L" channels";
                return false;
            }
            // The bus-relative value spread onto the bus's channels.
            uint32_t spread = 0, bit = 1;
            // Each turn takes the lowest channel left in m and the next bit of the value. On
            // channels 2 and 4 the value 2 has its low bit clear, so channel 2 stays 0, and its
            // second bit sets channel 4, giving 16.
            for (uint32_t m = data_; m; m &= m - 1, bit <<= 1)
                if (v & bit) spread |= m & ~(m - 1);
            v = spread;
        } else if (v & ~data_) {
            // SPI positions already come as channel levels. A bit outside the data channels could
            // not match, since the samples are masked with those channels.
            error = std::wstring(what) + L": position " + std::to_wstring(i) +
                    L" shows channels outside its data channels";
            return false;
        }
        positions_.push_back(v);
    }
    loaded_ = true;
    error.clear();
    return true;
}

int64_t BlockTrigger::Find(const uint32_t* samples, int64_t count, int64_t from,
                           uint32_t inputs) const {
    if (!loaded_ || from < 0 || from >= count) return -1;
    return spi_ ? FindSpi(samples, count, from, inputs) : FindQueue(samples, count, from, inputs);
}

int64_t BlockTrigger::FindSpi(const uint32_t* s, int64_t n, int64_t from, uint32_t in) const {
    const uint32_t clock = clock_ & in, select = select_ & in, data = data_ & in;
    // Bits are taken on clock edges, so without a visible clock there are none.
    if (clock == 0) return -1;
    const size_t length = positions_.size();
    // The bits of the frame so far (the last `length` of them), oldest first, in a ring.
    std::vector<uint32_t> bits(std::max<size_t>(length, 1));
    size_t seen = 0;  // bits of this frame
    // The select is active low; without one the bus counts as selected all the time.
    const auto active = [select](uint32_t c) { return select == 0 || (c & select) == 0; };
    uint32_t prev = (from > 0 ? s[from - 1] : s[from]) & in;
    // A frame already running when the sequencer is armed has no known first bit.
    bool aligned = select == 0 || !active(prev);
    for (int64_t j = from; j < n; ++j) {
        const uint32_t c = s[j] & in;
        if (!active(c)) {
            // Leaving the select ends the frame, and whatever is selected next starts at its first
            // bit.
            seen = 0;
            aligned = true;
            // The clock's level is followed while deselected, so that a rise during that time is
            // not taken for the first bit of the next frame.
            prev = c;
            continue;
        }
        if ((prev & clock) != clock && (c & clock) == clock) {
            bits[seen % bits.size()] = c & data;
            ++seen;
            // A framed pattern is compared once, when exactly its length has arrived since the
            // start of the frame. An unframed one is compared after each bit from its length on,
            // so it can match in the middle of a frame.
            const bool enough = frame_ ? aligned && seen == length : seen >= length;
            if (enough) {
                bool match = true;
                // Reads the ring from its oldest entry: with length 4 and 6 bits seen the slots
                // are 2, 3, 0, 1.
                for (size_t k = 0; k < length && match; ++k)
                    match = bits[(seen - length + k) % bits.size()] == positions_[k];
                if (match) return j;
            }
        }
        prev = c;
    }
    return -1;
}

int64_t BlockTrigger::FindQueue(const uint32_t* s, int64_t n, int64_t from, uint32_t in) const {
    const size_t length = positions_.size();
    // An empty pattern matches at once; returning here also keeps the modulo below from dividing
    // by zero.
    if (length == 0) return from;
    const uint32_t bus = data_ & in;
    // The last `length` values of the bus, oldest first, in a ring.
    std::vector<uint32_t> values(length);
    size_t seen = 0;
    for (int64_t j = from; j < n; ++j) {
        const uint32_t v = s[j] & bus;
        // A value that stays on the bus is one entry however many samples it lasts; a new entry
        // needs a change.
        if (seen > 0 && values[(seen - 1) % length] == v) continue;
        values[seen % length] = v;
        ++seen;
        // The value present at `from` counts as the first entry, so a pattern of one value can
        // match there.
        if (seen < length) continue;
        bool match = true;
        for (size_t k = 0; k < length && match; ++k)
            match = values[(seen - length + k) % length] == positions_[k];
        if (match) return j;
    }
    return -1;
}

void BlockDownload::Control(uint32_t value, BlockTrigger& block, std::wstring& error) {
    // 1 and 5 open a download, of an SPI and a queue block in that order, and drop both the loaded
    // block and any data left over.
    if (value == 1 || value == 5) {
        block.Clear();
        data.clear();
        open = static_cast<int>(value);
    } else if ((value == 2 || value == 6) && open == static_cast<int>(value) - 1) {
        // The closing value is one above its opening value, so 2 after 5 is ignored. The block is
        // loaded from what has been gathered, and a refusal shows in `error` and in the block
        // staying unloaded.
        block.Load(value == 2, header, data, error);
        open = 0;
    }
}

int64_t FindTriggerInScript(const SignalScript& script, int64_t armed, int64_t limit,
                            const std::function<int64_t(const uint32_t*, int64_t)>& find) {
    // There is at least one sample after `armed` to look at, even when the limit lies before it.
    limit = std::max(limit, armed + 1);
    std::vector<uint32_t> samples;
    // Most of the work is saved when the trigger comes early: the range starts small and grows
    // fourfold. Armed at 0 with a limit of 1000000 it is 65536, 262144, then 1000000.
    for (int64_t count = std::min(limit, armed + 65536);; count = std::min(limit, count * 4)) {
        // The samples are made anew from 0 for each range, so `find` gets the whole array and has
        // to start at the armed sample itself.
        GenerateSamples(script, count, samples);
        const int64_t at = find(samples.data(), count);
        // A hit in a short range is final, so `find` must return the same sample when it is given
        // more of them. The search ends without one after the full limit.
        if (at >= 0 || count == limit) return at;
    }
}

}  // namespace sim
