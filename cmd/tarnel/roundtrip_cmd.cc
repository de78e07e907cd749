#include "base/files.h"
#include "commands.h"
#include "fileutil/write.h"
#include "xmltree/parse.h"

namespace tarnel::cmd {

int RunRoundtrip(const Args& args, std::ostream&, std::ostream& err) {
  if (args.size() != 2) {
    err << "roundtrip requires input and output paths\n";
    return 2;
  }
  auto data = base::ReadFile(args[0]);
  if (!data) {
    err << data.error().message << "\n";
    return 2;
  }
  auto doc = xmltree::Parse(*data);
  if (!doc) {
    err << doc.error().message << "\n";
    return 2;
  }
  // The input text is not needed any more; drop it before serialising so that
  // a large file is not held twice alongside its encoded copy.
  std::string().swap(*data);
  auto bytes = (*doc)->Bytes();
  if (!bytes) {
    err << bytes.error().message << "\n";
    return 2;
  }
  if (auto w = fileutil::Write(args[1], *bytes); !w) {
    err << w.error().message << "\n";
    return 2;
  }
  return 0;
}

}  // namespace tarnel::cmd
