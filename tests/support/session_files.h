// Files of an interactive session for tests: the three documents and the
// rules in a temporary folder, and the options that name them.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "interactive/options.h"
#include "rules/database.h"
#include "rules/write.h"
#include "support/temp_dir.h"

namespace tarnel::testing {

inline void WriteText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteRules(const std::string& path, const rules::Database& db) {
  auto text = rules::Serialize(db);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  WriteText(path, *text);
}

// SessionFiles writes base.xml, local.xml, remote.xml and rules.xml into
// its own folder; the options name them, with out.xml as the output.
struct SessionFiles {
  TempDir dir;
  interactive::Options options;

  SessionFiles(std::string_view base, std::string_view local, std::string_view remote, const rules::Database& db,
               std::string mode = "merge") {
    options.Mode = std::move(mode);
    options.Rules = dir / "rules.xml";
    options.Base = dir / "base.xml";
    options.Local = dir / "local.xml";
    options.Remote = dir / "remote.xml";
    options.Output = dir / "out.xml";
    WriteText(options.Base, base);
    WriteText(options.Local, local);
    WriteText(options.Remote, remote);
    WriteRules(options.Rules, db);
  }
};

}  // namespace tarnel::testing
