/*
 * Keeps the latest failure text in a thread-local string, so each thread reads only what it
 * recorded itself.
 */
#include "Quorril/LastError.h"

namespace Orvane3 {
namespace {

thread_local std::wstring t_last_error;

}  // namespace

void SetLastError(std::wstring text) {
    t_last_error = std::move(text);
}

BOOL Fail(std::wstring reason) {
    SetLastError(std::move(reason));
    return FALSE;
}

const std::wstring& LastErrorText() {
    return t_last_error;
}

}  // namespace Orvane3
