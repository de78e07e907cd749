// A thread with a stack of a chosen size, for a recursion whose depth is
// bounded (by the parser's deepest nesting) but whose frames would not fit
// on the caller's stack in every build.
#pragma once

#include <cstddef>
#include <functional>

#include "base/error.h"

namespace tarnel::base {

// RunWithStack runs work on a thread of its own whose stack holds
// stackBytes, and returns when work has finished; an exception work ends
// with is thrown here. Errors: "cannot start a thread: ..." when no such
// thread can be started (work has not run then).
Result<void> RunWithStack(size_t stackBytes, const std::function<void()>& work);

}  // namespace tarnel::base
