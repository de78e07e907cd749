#include "base/files.h"
#include "commands.h"
#include "fileutil/write.h"
#include "xmltree/parse.h"
#include "xmltree/write_pieces.h"

namespace tarnel::cmd {

int RunRoundtrip(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) {
    err << "roundtrip requires input and output paths\n";
    return 2;
  }
  WorkingOn("roundtrip", args[0]);
  auto data = base::ReadFile(args[0], CheckedHead());
  if (!data) {
    err << data.error().message << "\n";
    return 2;
  }
  // The input bytes are handed over: a UTF-8 file becomes the document's
  // text without a second copy, which matters for large files.
  auto doc = xmltree::ParseOwned(std::move(*data));
  if (!doc) {
    err << doc.error().message << "\n";
    return 2;
  }
  const xmltree::Document& parsed = **doc;
  Result<void> written;
  if (args[1] == "-") {
    // "-" is standard output, and no file is written. The bytes are whole
    // first, so that a failed serialization prints nothing.
    auto bytes = parsed.Bytes();
    if (!bytes) {
      err << bytes.error().message << "\n";
      return 2;
    }
    written = WriteStandardOutput(out, *bytes);
  } else {
    // The bytes go to the file as they are written, not gathered first: a
    // failure of either leaves OUTPUT as it was.
    written = fileutil::WriteInPieces(
        args[1], [&](const fileutil::Put& put) { return xmltree::WriteBytesInPieces(parsed, put); });
  }
  if (!written) {
    err << written.error().message << "\n";
    return 2;
  }
  return 0;
}

}  // namespace tarnel::cmd
