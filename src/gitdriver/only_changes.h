// Whether two versions of a file differ only in the values of attributes that
// together form exactly one allowed combination (an eligible change of the
// policy), each changed once in the whole document, and in nothing else: not
// in text, comments, spelling of tags, quoting or escaping.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gitdriver/policy.h"

namespace tarnel::gitdriver {

// onlyChanges answers true when writing remote's values into the local tree
// reproduces the remote bytes exactly and the changed attribute names are
// exactly one combination of changes (the first such one). *matched then
// holds that combination's names joined with " + ". Anything that does not
// parse, or differs in encoding or byte-order mark, answers false.
bool onlyChanges(std::string_view local, std::string_view remote, const std::vector<Change>& changes,
                 std::string* matched);

}  // namespace tarnel::gitdriver
