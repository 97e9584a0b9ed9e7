/*
 * Turns seconds into a short text with a unit and back. The formatter scales the magnitude up by
 * thousands until it reaches 1, counting the steps to choose unit and precision; the parser finds
 * the unit from the end and divides by its factor.
 */
#include "Views/Wendrick/TimeText.h"

#include <cmath>

#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {

bool FormatFrameTimeText(double seconds, std::wstring& text) {
    double a = std::fabs(seconds);
    int unit = 0;
    if (a <= 1e-20) {
        text = L"0s";
        return true;
    }
    if (a < 1) {
        // 1.5e-6 takes two steps to 1.5, which gives "1.5us".
        while (a < 1) {
            a *= 1000;
            ++unit;
        }
        // 5e-13 needs a fifth step, for which the tables have no entry.
        if (unit > 4) return false;
    }
    static const int kDigits[] = {12, 9, 6, 3, 6};
    static const wchar_t* const kUnits[] = {L"s", L"ms", L"us", L"ns", L"ps"};
    std::wstring out = seconds < 0 ? L"-" : L"";
    out += platform::FormatDoubleGeneral(a, kDigits[unit]);
    out += kUnits[unit];
    text = std::move(out);
    return true;
}

std::wstring FrameTimeText(double seconds) {
    std::wstring text;
    // A failure leaves text empty, so the result can be ignored.
    FormatFrameTimeText(seconds, text);
    return text;
}

bool ParseFrameTimeText(std::wstring_view text, double& seconds) {
    if (text.size() < 2) return false;
    const std::wstring lower = platform::AsciiLower(text);
    if (lower.back() != L's') return false;
    std::size_t unitStart = lower.size() - 1;
    double divisor = 1;
    switch (lower[lower.size() - 2]) {
        case L'n':
            divisor = 1e9;
            --unitStart;
            break;
        case L'u':
            divisor = 1e6;
            --unitStart;
            break;
        case L'm':
            divisor = 1e3;
            --unitStart;
            break;
        case L'p':
            divisor = 1e12;
            --unitStart;
            break;
        default:
            break;
    }
    double value = 0;
    const std::wstring_view number(lower.data(), unitStart);
    const std::size_t used = platform::ParseDouble(number, value);
    // The number must fill everything before the unit: "1.5us" has unitStart 3, so all three
    // characters of "1.5" must be used.
    if (used == 0 || used != unitStart) return false;
    bool digit = false;
    for (wchar_t c : number) digit = digit || (c >= L'0' && c <= L'9');
    if (!digit) return false;  // "ms", "infs", "nans"
    seconds = value / divisor;
    return true;
}

}  // namespace Orvane3
