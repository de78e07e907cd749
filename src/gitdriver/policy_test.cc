/*
 * Checks the policy in two layers. The validation tests start from a valid Policy built in memory,
 * break it in one or more places and compare the exact message, which also fixes the order of the
 * rules. The loading tests write documents to a temporary folder and pass them through Load, so
 * that reading, parsing, shape checks and validation run in sequence. Messages are compared as
 * whole strings, except for the parser's own wording, so rewording one means changing its row
 * here.
 */
#include "gitdriver/policy.h"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "support/temp_dir.h"

namespace tarnel::gitdriver {
namespace {

// The smallest policy that validates: version 1 and one supplier branch. Version has to be set
// because its default of 0 stands for a missing attribute and is refused.
Policy validPolicy() {
  Policy p;
  p.Version = 1;
  p.Supplier.Branch = "main";
  return p;
}

// An empty string stands for success, which lets valid and invalid rows share one comparison.
std::string validationError(const Policy& p) {
  const auto r = p.Validate();
  return r ? "" : r.error().message;
}

TEST(PolicyValidate, MessagesInOrder) {
  const struct {
    std::string name;
    std::function<void(Policy&)> edit;
    std::string message;
  } cases[] = {
      {"valid", [](Policy&) {}, ""},
      {"version 2", [](Policy& p) { p.Version = 2; }, "unsupported merge policy version 2"},
      {"version missing", [](Policy& p) { p.Version = 0; }, "unsupported merge policy version 0"},
      {"version checked first",
       [](Policy& p) {
         // Two rules are broken at once, a wrong version and no supplier; the version message
         // shows which is tested first.
         p.Version = 3;
         p.Supplier.Branch.clear();
       },
       "unsupported merge policy version 3"},
      {"no supplier", [](Policy& p) { p.Supplier.Branch.clear(); }, "at least one supplier branch is required"},
      {"attribute and element repeat", [](Policy& p) { p.Supplier.Branches = {"main"}; },
       "duplicate supplier branch \"main\""},
      {"elements repeat",
       [](Policy& p) {
         // Differs from the row before in where the repeat lies: there an element repeats the
         // attribute, here two elements repeat each other while the attribute main stays unique.
         p.Supplier.Branches = {"dev", "dev"};
       },
       "duplicate supplier branch \"dev\""},
      {"invalid before later duplicate",
       [](Policy& p) {
         // The second entry is both invalid and a duplicate, but the first is already invalid, so
         // validity must be tested as each name is reached and not after a separate search for
         // duplicates.
         p.Supplier.Branches = {"a b", "a b"};
       },
       "invalid supplier branch \"a b\""},
      {"untrimmed element text", [](Policy& p) { p.Supplier.Branches = {" release "}; },
       "invalid supplier branch \" release \""},
      {"file with folder",
       [](Policy& p) {
         // The first entry is fine, so the message must name the second: the check goes through
         // the list and quotes the offending entry.
         p.Files = {"a.xml", "sub/a.xml"};
       },
       "eligible file must be an exact basename: \"sub/a.xml\""},
      {"file with backslash", [](Policy& p) { p.Files = {"sub\\a.xml"}; },
       "eligible file must be an exact basename: \"sub\\\\a.xml\""},
      {"file wildcard", [](Policy& p) { p.Files = {"*.xml"}; }, "eligible file must be an exact basename: \"*.xml\""},
      {"file question mark", [](Policy& p) { p.Files = {"a?.xml"}; },
       "eligible file must be an exact basename: \"a?.xml\""},
      {"empty file", [](Policy& p) { p.Files = {""}; }, "eligible file must be an exact basename: \"\""},
      {"keep-local entry", [](Policy& p) { p.KeepLocalFiles = {"x/y.xml"}; },
       "eligible file must be an exact basename: \"x/y.xml\""},
      {"eligible files before keep-local",
       [](Policy& p) {
         // Both lists are broken, and the message quotes the entry from Files. The two lists share
         // one wording, so the quoted name is what tells them apart.
         p.Files = {"*"};
         p.KeepLocalFiles = {"/"};
       },
       "eligible file must be an exact basename: \"*\""},
      {"empty change", [](Policy& p) { p.Changes = {Change{}}; }, "empty eligible change"},
      {"prefixed attribute", [](Policy& p) { p.Changes = {Change{{{"p:version"}}}}; },
       "invalid or duplicate attribute \"p:version\""},
      {"attribute starting with digit", [](Policy& p) { p.Changes = {Change{{{"1x"}}}}; },
       "invalid or duplicate attribute \"1x\""},
      {"empty attribute name", [](Policy& p) { p.Changes = {Change{{{""}}}}; }, "invalid or duplicate attribute \"\""},
      {"repeated within a change",
       [](Policy& p) {
         // The repeat is not adjacent, so comparing neighbours would miss it.
         p.Changes = {Change{{{"version"}, {"build"}, {"version"}}}};
       },
       "invalid or duplicate attribute \"version\""},
      {"same name in two changes",
       [](Policy& p) {
         // Names have to be unique within a change, not across changes. The second change also
         // shows that a dot, a hyphen and a leading underscore are accepted.
         p.Changes = {Change{{{"version"}}}, Change{{{"version"}, {"build.number"}, {"_x-1"}}}};
       },
       ""},
      {"empty path condition",
       [](Policy& p) {
         // An empty text is contained in any path, so one empty entry would make the condition
         // hold for every file; the valid entry before it does not help.
         p.RemotePaths = {"/gen/", ""};
       },
       "empty path condition matches every file"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so that one edit cannot leak into the next.
    Policy p = validPolicy();
    c.edit(p);
    EXPECT_EQ(validationError(p), c.message) << c.name;
  }
}

// The refused names are ones that git does not accept as branches either. Some rules apply to each
// part between slashes and not just to the whole name: a/.b fails for the dot that starts its
// second part, x.lock/y for the ending of its first.
TEST(PolicyValidate, BranchNames) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"main", true},  {"feature/x", true}, {"release-1.0", true}, {"release/2024", true}, {"a.b/c_d", true},
      {"", false},     {"-x", false},       {"a b", false},        {"a~1", false},         {"a^", false},
      {"a:b", false},  {"a?", false},       {"a*", false},         {"a[b", false},         {"a\\b", false},
      {"a\tb", false}, {"a\rb", false},     {"a\nb", false},       {"a..b", false},        {"a@{1}", false},
      {"x.", false},   {"a/", false},       {"/a", false},         {"a//b", false},        {"a/.b", false},
      {".a", false},   {"x.lock", false},   {"x.lock/y", false},
  };
  for (const auto& c : cases) {
    Policy p = validPolicy();
    p.Supplier.Branch = c.name;
    // With the attribute alone, an empty name would give the message about a missing supplier. As
    // a child element it stays in the list and is refused as an invalid name, which is the message
    // expected below.
    if (c.name.empty()) p.Supplier.Branches = {""};  // an empty attribute counts as absent
    // The expected text goes through Quote because the message shows names escaped: a backslash,
    // for example, appears doubled.
    EXPECT_EQ(validationError(p), c.valid ? "" : "invalid supplier branch " + base::Quote(c.name)) << c.name;
  }
}

TEST(Policy, SupplierBranchesAndEligibleFile) {
  Policy p = validPolicy();
  p.Supplier.Branches = {"release", "hotfix"};
  // The attribute comes last although validPolicy sets it first; the order is that of the list,
  // not of assignment.
  EXPECT_EQ(p.SupplierBranches(), (std::vector<std::string>{"release", "hotfix", "main"}));
  p.Supplier.Branch.clear();
  EXPECT_EQ(p.SupplierBranches(), (std::vector<std::string>{"release", "hotfix"}));

  p.Files = {"a.xml"};
  // The near misses rule out looser comparisons: ba.xml a match by ending, a.xml.orig a match by
  // beginning, a.xml/b.xml a match on a folder, and A.xml one that ignores case.
  const struct {
    std::string path;
    bool eligible;
  } cases[] = {
      {"a.xml", true},      {"dir/sub/a.xml", true}, {"dir\\sub\\a.xml", true}, {"A.xml", false},
      {"dir/A.xml", false}, {"a.xml/b.xml", false},  {"ba.xml", false},         {"a.xml.orig", false},
  };
  for (const auto& c : cases) EXPECT_EQ(p.EligibleFile(c.path), c.eligible) << c.path;
}

// An ASCII text as UTF-16LE with its byte-order mark.
std::string utf16le(std::string_view ascii) {
  std::string out = "\xff\xfe";
  for (char c : ascii) {
    // For ASCII the low byte is the character itself and the high byte is zero, so "<" becomes 3C
    // 00.
    out += c;
    out += '\0';
  }
  return out;
}

// Gives each test a temporary folder and a way to turn document text into a file that Load can
// open.
class PolicyLoad : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so no test writes to a path built from an empty
  // folder name.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string write(const std::string& content) {
    const std::string path = dir_ / ("p" + std::to_string(++n_) + ".xml");
    // Binary mode keeps the bytes as given, which the UTF-16 row needs. The stream is a temporary,
    // closed at the end of this statement, so the file is complete before Load opens it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string loadError(const std::string& content) {
    const auto r = Load(write(content));
    return r ? "" : r.error().message;
  }

  const tarnel::testing::TempDir dir_;
  // Incremented before use, giving p1.xml, p2.xml and so on, so that documents written within one
  // test do not overwrite each other.
  int n_ = 0;
};

TEST_F(PolicyLoad, ReadsEveryField) {
  // Besides the plain fields, the document holds a comment in the middle of a branch name, a CDATA
  // section with a bare ampersand, an unknown attribute, and a file element under an unknown
  // parent that must not reach any list.
  const auto policy = Load(write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- supplier selection -->
<merge-policy version="1" other="ignored">
  <supplier branch="main"><branch>release</branch><branch>hot<!-- c -->fix</branch></supplier>
  <eligible-files><file>catalog.xml</file><file><![CDATA[x&y.xml]]></file></eligible-files>
  <keep-local-files><file>local-settings.xml</file></keep-local-files>
  <unknown><file>nothing.xml</file></unknown>
  <eligible-changes>
    <change><attribute name="version"/><attribute name="build"/></change>
    <change><attribute name="stamp"/></change>
  </eligible-changes>
  <prefer-remote-paths><contains>/generated/</contains></prefer-remote-paths>
</merge-policy>
)"));
  ASSERT_TRUE(policy.has_value()) << policy.error().message;
  EXPECT_EQ(policy->RootName, "merge-policy");
  EXPECT_EQ(policy->Version, 1);
  // hotfix arrives in one piece: the text on both sides of the comment is joined.
  EXPECT_EQ(policy->SupplierBranches(), (std::vector<std::string>{"release", "hotfix", "main"}));
  EXPECT_EQ(policy->Files, (std::vector<std::string>{"catalog.xml", "x&y.xml"}));
  EXPECT_EQ(policy->KeepLocalFiles, (std::vector<std::string>{"local-settings.xml"}));
  // The sizes are asserted, not just expected, because the lines below index into these vectors.
  ASSERT_EQ(policy->Changes.size(), 2u);
  ASSERT_EQ(policy->Changes[0].Attributes.size(), 2u);
  EXPECT_EQ(policy->Changes[0].Attributes[1].Name, "build");
  EXPECT_EQ(policy->Changes[1].Attributes[0].Name, "stamp");
  EXPECT_EQ(policy->RemotePaths, (std::vector<std::string>{"/generated/"}));
}

// The rows fail at different stages. The DTD and the unclosed root are stopped by the parser and
// carry its prefix; root, version text and encoding fail while the tree is read; the others get as
// far as validation.
TEST_F(PolicyLoad, Errors) {
  const struct {
    std::string name, content, message;
  } cases[] = {
      {"DTD", "<!DOCTYPE merge-policy [<!ENTITY x \"y\">]><merge-policy version=\"1\"/>",
       "merge policy: DTD and XML directives are not supported"},
      {"not well-formed", "<merge-policy version=\"1\">", "merge policy: "},
      {"wrong root", "<policy version=\"1\"><supplier branch=\"main\"/></policy>",
       "merge policy root element must be \"merge-policy\", not \"policy\""},
      {"version not a number", "<merge-policy version=\"one\"><supplier branch=\"main\"/></merge-policy>",
       "merge policy version \"one\" is not an integer"},
      {"version 2", "<merge-policy version=\"2\"><supplier branch=\"main\"/></merge-policy>",
       "unsupported merge policy version 2"},
      {"version missing", "<merge-policy><supplier branch=\"main\"/></merge-policy>",
       "unsupported merge policy version 0"},
      {"no supplier", "<merge-policy version=\"1\"><supplier/></merge-policy>",
       "at least one supplier branch is required"},
      {"untrimmed branch", "<merge-policy version=\"1\"><supplier><branch> main</branch></supplier></merge-policy>",
       "invalid supplier branch \" main\""},
      {"duplicate across attribute and element",
       "<merge-policy version=\"1\"><supplier branch=\"main\"><branch>main</branch></supplier></merge-policy>",
       "duplicate supplier branch \"main\""},
      {"attribute without name",
       "<merge-policy version=\"1\"><supplier branch=\"main\"/><eligible-changes><change><attribute/>"
       "</change></eligible-changes></merge-policy>",
       "invalid or duplicate attribute \"\""},
      {"not UTF-8", utf16le("<merge-policy version=\"1\"><supplier branch=\"main\"/></merge-policy>"),
       "merge policy must be encoded in UTF-8, not UTF-16LE"},
  };
  for (const auto& c : cases) {
    const std::string message = loadError(c.content);
    // Here the rest of the message is the parser's wording, so just the prefix is fixed.
    if (c.name == "not well-formed") {
      EXPECT_TRUE(message.starts_with(c.message)) << message;
    } else {
      EXPECT_EQ(message, c.message) << c.name;
    }
  }
}

TEST_F(PolicyLoad, MissingFileGivesTheReadError) {
  const std::string path = dir_ / "absent.xml";
  const auto r = Load(path);
  ASSERT_FALSE(r.has_value());
  // The message has no "merge policy: " prefix, unlike a parse error, because Load passes a read
  // error on as it came.
  EXPECT_EQ(r.error().message, "open " + path + ": No such file or directory");
}

}  // namespace
}  // namespace tarnel::gitdriver
