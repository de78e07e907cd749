// The command line that starts the other compare tool, for every merge
// whose result is not an XML file. The tool's kind is recognised by the name
// of its executable (the last element of the --araxis path), and each kind
// gets the three-way merge in its own syntax:
//   meld      --output OUTPUT LOCAL BASE REMOTE
//   kdiff3    BASE LOCAL REMOTE -o OUTPUT
//   bcompare  LOCAL REMOTE BASE -mergeoutput=OUTPUT
//   vimdiff   -f -c "4wincmd w | wincmd J" LOCAL BASE REMOTE OUTPUT
//             (the result below the three versions, as the window in use)
//   any other /merge /wait /a2 /3 LOCAL BASE REMOTE OUTPUT
// Each waits until the user is done and then ends, so that its exit code
// says whether the merge was completed.
#pragma once

#include <string>
#include <vector>

namespace tarnel::selector {

struct MergeFiles {
  std::string base, local, remote, output;
};

// compareToolArgv is the whole argument vector for tool, its path first.
std::vector<std::string> compareToolArgv(const std::string& tool, const MergeFiles& files);

}  // namespace tarnel::selector
