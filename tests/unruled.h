// Items without any rule: the merge infers one (a key attribute "id") from
// the documents and stores it in the rules file it is given.
#pragma once

#include <string>
#include <vector>

#include "support.h"

namespace tarnel::e2e {

struct Unruled {
  TempDir dir;
  Unruled() {
    WriteText(dir / "base.xml", "<list>\n  <item id=\"1\">a</item>\n  <item id=\"2\">b</item>\n</list>\n");
    WriteText(dir / "local.xml",
              "<list>\n  <item id=\"1\">a</item>\n  <item id=\"2\">b</item>\n  <item id=\"3\">c</item>\n</list>\n");
    WriteText(dir / "remote.xml", "<list>\n  <item id=\"1\">A</item>\n  <item id=\"2\">b</item>\n</list>\n");
  }
  std::vector<std::string> Args(const std::string& rules) const {
    return {"merge",   "--base", dir / "base.xml", "--local",      dir / "local.xml", "--remote", dir / "remote.xml",
            "--rules", rules,    "--output",       dir / "out.xml"};
  }
};

}  // namespace tarnel::e2e
