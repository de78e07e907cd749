/*
 * Exercises Infer and ValidateKeys on small XML strings written out in the tests. The tests parse
 * a string, Sets walks the tree into sibling sets, and the sets go to the function under test;
 * Describe turns an inferred rule into a short string that table rows can state literally. To
 * compare versions, ThreeVersions does the same for base, local and remote and records a side for
 * each set, while Steps and Products build some of the documents. The sets are views of nodes, so
 * the parsed documents and the SetList have to outlive their use.
 */
#include "rules/infer.h"

#include <deque>

#include <gtest/gtest.h>

#include "support/rules_builders.h"

namespace tarnel::rules {
namespace {

using testing::MakeField;
using testing::MakeRule;
using testing::ParseOrDie;

// Sets groups the elements named `name` by parent, one set per parent, in
// document order; lists holds what the sets view.
struct SetList {
  // The spans in sets point into the storage of these vectors. Moving a SetList keeps the spans
  // valid, since moved vectors keep their buffers; a copy would still view the lists of the
  // original.
  std::deque<std::vector<const xmltree::Node*>> lists;
  std::vector<SiblingSet> sets;
};
// Matches on the lexical name, so a prefixed element is asked for with its prefix, as in "p:item".
// The root itself is never tested, only what lies below it.
SetList Sets(const xmltree::Node& root, std::string_view name) {
  SetList out;
  // A lambda cannot name itself, so it is handed in as self; the recursive call needs the return
  // type spelled out.
  auto walk = [&](auto& self, const xmltree::Node& e) -> void {
    // Local to one call and so to one parent: two items under each of two p elements give two sets
    // of two, not one set of four.
    std::vector<const xmltree::Node*> set;
    for (const xmltree::Part& p : e.Parts) {
      if (p.Kind != xmltree::PartKind::Element) continue;
      if (p.Element()->LexicalName() == name) set.push_back(p.Element());
      // Matching elements are walked too, so an item nested in an item lands in a set of its own
      // parent.
      self(self, *p.Element());
    }
    // Comes after the recursion, so sets found deeper down precede the set of e. A parent without
    // a match adds nothing, hence no set from here is empty.
    if (!set.empty()) out.sets.push_back(out.lists.emplace_back(std::move(set)));
  };
  walk(walk, root);
  return out;
}

// Describe prints a candidate as mode(field,field) for compact expectations.
std::string Describe(const std::optional<Rule>& r) {
  // A rule without fields still gets its brackets, so a text rule prints as "text()" and cannot be
  // taken for "none".
  if (!r) return "none";
  std::string out = r->Mode + "(";
  for (size_t i = 0; i < r->Fields.size(); ++i) {
    if (i > 0) out += ",";
    // Braces appear only for a non-empty namespace: p:code bound to urn:p prints as {urn:p}code, a
    // plain id as id.
    if (!r->Fields[i].Namespace.empty()) out += "{" + r->Fields[i].Namespace + "}";
    out += r->Fields[i].Name;
  }
  return out + ")";
}

// Attributes gives `count` attributes f0, f1, ...: f0 and f1 take the values
// a and b, all others the same value.
std::string Attributes(int count, int a, int b) {
  // The leading space of each attribute lets the result follow a tag name directly: Attributes(3,
  // 1, 2) gives f0="1" f1="2" f2="same".
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string value = i == 0 ? std::to_string(a) : i == 1 ? std::to_string(b) : "same";
    out += " f" + std::to_string(i) + "=\"" + value + "\"";
  }
  return out;
}

// Rows repeat values so that candidates tried earlier fail. For pairs the items hold (1,1), (1,2)
// and (2,1): either value alone repeats a 1, but no pair occurs twice. Items without content have
// equal, empty texts, so the text candidate fails as well, and the rows on declarations and
// thirteen attributes end in none.
TEST(InferTest, CandidateOrder) {
  // A field path must name a single child, and elementFieldValue treats a second match as an
  // error, so the row with two Code children in each item has no usable key although all four
  // values differ.
  const struct {
    const char* what;
    std::string xml;
    const char* item;
    // Names keep the spelling of the document: UUID stays in capitals although its priority
    // ignores case.
    const char* rule;
  } cases[] = {
      {"priority beats document order",
       "<r><item Name=\"a\" ID=\"1\" Code=\"x\"/><item Name=\"b\" ID=\"2\" Code=\"y\"/></r>", "item", "attribute(ID)"},
      {"a repeated value is skipped",
       "<r><item Name=\"a\" ID=\"1\" Code=\"x\"/><item Name=\"b\" ID=\"1\" Code=\"y\"/></r>", "item",
       "attribute(Name)"},
      {"uuid before id, caseless", "<r><item id=\"1\" UUID=\"u1\"/><item id=\"2\" UUID=\"u2\"/></r>", "item",
       "attribute(UUID)"},
      {"key and name by priority, then others in document order",
       "<r><item z=\"1\" a=\"1\" NAME=\"n1\" Key=\"k1\"/><item z=\"2\" a=\"2\" NAME=\"n2\" Key=\"k2\"/></r>", "item",
       "attribute(Key)"},
      {"attribute namespaces are kept", "<r xmlns:p=\"urn:p\"><item p:code=\"1\"/><item p:code=\"2\"/></r>", "item",
       "attribute({urn:p}code)"},
      {"declarations are never candidates", "<r><item xmlns:p=\"urn:1\"/><item xmlns:p=\"urn:2\"/></r>", "item",
       "none"},
      {"default declarations neither", "<r xmlns:p=\"urn:p\"><p:item xmlns=\"urn:1\"/><p:item xmlns=\"urn:2\"/></r>",
       "p:item", "none"},
      {"a prefixed attribute named xmlns is no declaration",
       "<r xmlns:p=\"urn:p\"><item p:xmlns=\"1\"/><item p:xmlns=\"2\"/></r>", "item", "attribute({urn:p}xmlns)"},
      {"leaf element when no attribute is unique",
       "<r><item kind=\"a\"><Tree><x/></Tree><Code>1</Code></item><item "
       "kind=\"a\"><Tree><x/></Tree><Code>2</Code></item></r>",
       "item", "element(Code)"},
      {"a repeated child name gives failing candidates",
       "<r><item><Code>1</Code><Code>2</Code></item><item><Code>3</Code><Code>4</Code></item></r>", "item", "none"},
      {"attribute pair", "<r><item a=\"1\" b=\"1\"/><item a=\"1\" b=\"2\"/><item a=\"2\" b=\"1\"/></r>", "item",
       "attribute(a,b)"},
      {"element pair", "<r><item><X>1</X><Y>1</Y></item><item><X>1</X><Y>2</Y></item><item><X>2</X><Y>1</Y></item></r>",
       "item", "element(X,Y)"},
      {"attribute pairs before element pairs",
       "<r><item a=\"1\" b=\"1\"><X>1</X><Y>1</Y></item><item a=\"1\" b=\"2\"><X>1</X><Y>2</Y></item>"
       "<item a=\"2\" b=\"1\"><X>2</X><Y>1</Y></item></r>",
       "item", "attribute(a,b)"},
      {"twelve attributes still get pairs",
       "<r><item" + Attributes(12, 1, 1) + "/><item" + Attributes(12, 1, 2) + "/><item" + Attributes(12, 2, 1) +
           "/></r>",
       "item", "attribute(f0,f1)"},
      {"thirteen attributes get no pairs",
       "<r><item" + Attributes(13, 1, 1) + "/><item" + Attributes(13, 1, 2) + "/><item" + Attributes(13, 2, 1) +
           "/></r>",
       "item", "none"},
      {"text of leaves", "<r><item>a</item><item>b</item></r>", "item", "text()"},
      {"equal text fails", "<r><item>a</item><item>a</item></r>", "item", "none"},
      {"no text candidate with child elements", "<r><item><x/>a</item><item><x/>b</item></r>", "item", "none"},
      {"equal keys under different parents are fine",
       "<r><p><item id=\"1\"/><item id=\"2\"/></p><p><item id=\"1\"/><item id=\"2\"/></p></r>", "item",
       "attribute(id)"},
      {"equal keys under one parent are not",
       "<r><p><item id=\"1\" n=\"a\"/><item id=\"1\" n=\"b\"/></p><p><item id=\"1\" n=\"a\"/></p></r>", "item",
       "attribute(n)"},
      {"a candidate must hold for every element", "<r><item id=\"1\" n=\"a\"/><item n=\"b\"/></r>", "item",
       "attribute(n)"},
  };
  for (const auto& c : cases) {
    auto doc = ParseOrDie(c.xml);
    ASSERT_TRUE(doc) << c.what;
    // The temporary SetList lives until the end of this statement, which covers the whole run of
    // Infer.
    EXPECT_EQ(Describe(Infer(Sets(*doc->Root, c.item).sets)), c.rule) << c.what;
  }
}

// As group, name and version, the first row holds (g,a,1), (g,a,2), (h,a,1) and (g,b,1). Group
// with name repeats (g,a), group with version repeats (g,1), name with version repeats (a,1); only
// all three tell the components apart. Name leads the result by its priority, the others follow in
// document order. The second row lacks the fourth component, so group with version is enough and
// the flag changes nothing.
TEST(InferTest, CompositeKeysWhenAskedFor) {
  const struct {
    const char* what;
    const char* xml;
    const char* plain;      // without composite keys
    // In the last row kind is x twice, n is 1 twice and m is always s, so single values and the
    // element pair fail, while (x,1), (y,1) and (x,2) differ. The "@" marks the attribute among
    // the element fields.
    const char* composite;  // with them
  } cases[] = {
      {"components that group, name and version together tell apart",
       "<c><component group=\"g\" name=\"a\" version=\"1\"/><component group=\"g\" name=\"a\" version=\"2\"/>"
       "<component group=\"h\" name=\"a\" version=\"1\"/><component group=\"g\" name=\"b\" version=\"1\"/></c>",
       "none", "attribute(name,group,version)"},
      {"a pair is preferred to three",
       "<c><component group=\"g\" name=\"a\" version=\"1\"/>"
       "<component group=\"g\" name=\"a\" version=\"2\"/><component group=\"h\" name=\"a\" version=\"1\"/></c>",
       "attribute(group,version)", "attribute(group,version)"},
      {"an attribute with a leaf element",
       "<c><component kind=\"x\"><n>1</n><m>s</m></component><component kind=\"y\"><n>1</n><m>s</m></component>"
       "<component kind=\"x\"><n>2</n><m>s</m></component></c>",
       "none", "element(@kind,n)"},
  };
  for (const auto& c : cases) {
    auto doc = ParseOrDie(c.xml);
    ASSERT_TRUE(doc) << c.what;
    const SetList list = Sets(*doc->Root, "component");
    EXPECT_EQ(Describe(Infer(list.sets)), c.plain) << c.what;
    EXPECT_EQ(Describe(Infer(list.sets, {}, true)), c.composite) << c.what;
  }
}

TEST(InferTest, ResultIsABareCandidate) {
  auto doc = ParseOrDie("<r><item id=\"1\"/><item id=\"2\"/></r>");
  ASSERT_TRUE(doc);
  auto r = Infer(Sets(*doc->Root, "item").sets);
  // Stops the test when nothing was inferred, since the checks below dereference r.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Path, "");
  EXPECT_EQ(r->Selector, "");
  EXPECT_EQ(r->Order, "");
  EXPECT_EQ(r->Origin, "");
  // The flags are joined, so a single one that is set fails the check.
  EXPECT_FALSE(r->TrimSpace || r->NoInherit || r->AllowDeleteAdd || r->Fields[0].Lexical || r->Fields[0].TrimSpace);
}

// The two items carry the same attributes in opposite order and each is alone in its set, so b and
// c are both unique and only the choice of sample decides.
TEST(InferTest, SampleIsTheFirstElementOfTheFirstNonEmptySet) {
  // With no element at all there is nothing to take candidates from, whether sets are absent or
  // merely empty.
  EXPECT_EQ(Describe(Infer({})), "none");
  EXPECT_EQ(Describe(Infer({{}, {}})), "none");
  // Attributes of equal priority are tried in the sample's document order.
  auto doc = ParseOrDie("<r><p><item b=\"1\" c=\"1\"/></p><p><item c=\"2\" b=\"2\"/></p></r>");
  ASSERT_TRUE(doc);
  const SetList list = Sets(*doc->Root, "item");
  const std::vector<SiblingSet>& sets = list.sets;
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(Describe(Infer(sets)), "attribute(b)");
  // The empty set in front has to be passed over. The sample is then the item that writes c first,
  // and the answer turns from b to c though the elements are the same.
  std::vector<SiblingSet> swapped = {{}, sets[1], sets[0]};
  EXPECT_EQ(Describe(Infer(swapped)), "attribute(c)");
}

// Versions holds three parsed versions and the sets named `name` in them,
// base first, with the version of each set.
struct Versions {
  // Owns the nodes that lists point to, while lists owns the storage that sets views, so the
  // struct must stay alive as long as the sets are used.
  std::unique_ptr<xmltree::Document> docs[3];
  SetList lists[3];
  std::vector<SiblingSet> sets;
  // Parallel to sets: sides[i] is the version that sets[i] came from, so both grow together.
  std::vector<base::Side> sides;
};
// Flattens the sets of the three versions into one list, one version after the other. Returns null
// when a text does not parse, which the caller has to check before use.
std::unique_ptr<Versions> ThreeVersions(const std::string& base, const std::string& local, const std::string& remote,
                                        std::string_view name) {
  auto v = std::make_unique<Versions>();
  // This order must agree with base::Index, which picks the text for each side.
  const std::string* texts[3] = {&base, &local, &remote};
  for (base::Side side : base::kSides) {
    const size_t i = base::Index(side);
    v->docs[i] = ParseOrDie(*texts[i]);
    if (!v->docs[i]) return nullptr;
    v->lists[i] = Sets(*v->docs[i]->Root, name);
    for (SiblingSet set : v->lists[i].sets) {
      v->sets.push_back(set);
      v->sides.push_back(side);
    }
  }
  return v;
}

// Steps keyed by a running number seq, with their owner and a unique text.
std::string Steps(std::initializer_list<const char*> steps) {
  std::string out = "<recipe>";
  // The number follows the position, so an inserted step renumbers those behind it: with Knead
  // after Mix, Bake goes from 2 to 3.
  int seq = 1;
  for (const char* step : steps) {
    const std::string_view s = step;  // "owner text"
    // Splits at the first space, so the text may contain more of them but the owner may not.
    const size_t space = s.find(' ');
    out += "<step seq=\"" + std::to_string(seq++) + "\" owner=\"" + std::string(s.substr(0, space)) + "\">" +
           std::string(s.substr(space + 1)) + "</step>";
  }
  return out + "</recipe>";
}

// Products with a unique price and label; the stock is shared, so it keys
// nothing on its own.
std::string Products(std::initializer_list<const char*> products, std::string_view layout = "") {
  // The layout goes in front of each child element. It adds whitespace to the product but changes
  // no price, stock or label.
  std::string out = "<shop>";
  for (const char* product : products) {
    const std::string_view p = product;  // "price stock label"
    // Everything between the first and the last space is the stock: for "10 7 A", a is 2 and b is
    // 4, which leaves b - a - 1 = 1 character, the 7.
    const size_t a = p.find(' '), b = p.rfind(' ');
    out += "<product>" + std::string(layout) + "<price>" + std::string(p.substr(0, a)) + "</price>" +
           std::string(layout) + "<stock>" + std::string(p.substr(a + 1, b - a - 1)) + "</stock>" +
           std::string(layout) + "<label>" + std::string(p.substr(b + 1)) + "</label></product>";
  }
  return out + "</shop>";
}

// A key moves when it names one element in base and another in a side. With Knead inserted, seq 2
// is Bake in base but Knead in local, so seq is passed over; owner repeats ann, and the text,
// which stays with its step, is taken.
TEST(InferTest, KeysThatMoveBetweenElementsAcrossVersions) {
  const std::string steps = Steps({"ann Mix", "ann Bake", "bob Cool"});
  // Both stocks are 7, so a local product "20 7 A" shares price and stock with B but stock and
  // label with A. The row that keeps the label uses stocks 7 and 8 instead, which leaves only the
  // price in common with B.
  const std::string products = Products({"10 7 A", "20 7 B"});
  const struct {
    const char* what;
    std::string base, local, remote;
    const char* item;
    // In the row expecting (name,lang), v is the only unique single value, but 1 and 2 change
    // places in local; neither field of the pair is v. In the last row a and b change places
    // against each other, so both are passed over and their pair with them.
    const char* rule;
  } cases[] = {
      {"edits and additions move no key: the first candidate stays", steps,
       Steps({"ann Mix", "ann Bake", "bob Cool", "bob Serve"}), Steps({"ann Mix", "carl Bake", "bob Cool"}), "step",
       "attribute(seq)"},
      {"a renumbered sequence gives way to the text, under which nothing moved", steps,
       Steps({"ann Mix", "ann Knead", "ann Bake", "bob Cool"}), Steps({"ann Mix", "carl Bake", "bob Cool"}), "step",
       "text()"},
      {"renumbered in remote alike", steps, steps, Steps({"ann Mix", "ann Knead", "ann Bake", "bob Cool"}), "step",
       "text()"},
      {"a price passed on to another product: price and label both move", products, Products({"20 7 A"}),
       Products({"10 7 A", "20 3 B"}), "product", "none"},
      {"swapped prices: no value to trust", products, Products({"20 7 A", "10 7 B"}), products, "product", "none"},
      {"a move is seen through a change of layout", products, Products({"20 7 A"}, "\n  "), products, "product",
       "none"},
      {"a price passed on while the label stays unique: the label is kept", Products({"10 7 A", "20 8 B"}),
       Products({"20 7 A"}), products, "product", "element(label)"},
      {"a named identity is taken at its word", "<r><item id=\"1\" v=\"a\">x</item><item id=\"2\" v=\"b\">y</item></r>",
       "<r><item id=\"2\" v=\"a\">x</item><item id=\"1\" v=\"b\">y</item></r>",
       "<r><item id=\"1\" v=\"a\">x</item><item id=\"2\" v=\"b\">y</item></r>", "item", "attribute(id)"},
      {"a pair with a named field, after a value that moved",
       "<r><item name=\"n\" lang=\"en\"><v>1</v></item><item name=\"n\" lang=\"de\"><v>2</v></item>"
       "<item name=\"m\" lang=\"en\"><v>3</v></item></r>",
       "<r><item name=\"n\" lang=\"en\"><v>2</v></item><item name=\"n\" lang=\"de\"><v>1</v></item>"
       "<item name=\"m\" lang=\"en\"><v>3</v></item></r>",
       "<r><item name=\"n\" lang=\"en\"><v>1</v></item><item name=\"n\" lang=\"de\"><v>2</v></item>"
       "<item name=\"m\" lang=\"en\"><v>3</v></item></r>",
       "item", "attribute(name,lang)"},
      {"a pair on a value that moved is no way out", "<r><item a=\"1\" b=\"x\"/><item a=\"2\" b=\"y\"/></r>",
       "<r><item a=\"2\" b=\"x\"/><item a=\"1\" b=\"y\"/></r>", "<r><item a=\"1\" b=\"x\"/><item a=\"2\" b=\"y\"/></r>",
       "item", "none"},
  };
  for (const auto& c : cases) {
    auto v = ThreeVersions(c.base, c.local, c.remote, c.item);
    ASSERT_TRUE(v) << c.what;
    EXPECT_EQ(Describe(Infer(v->sets, v->sides)), c.rule) << c.what;
    // Without the versions nothing is compared.
    EXPECT_NE(Describe(Infer(v->sets)), "none") << c.what;
  }
}

// The first p holds id 1 twice, the second an item without an id. Each set has one problem, so the
// order of the sets alone decides which error comes back.
TEST(ValidateKeysTest, FirstProblem) {
  auto doc = ParseOrDie("<r><p><item id=\"1\"/><item id=\"1\"/></p><p><item/></p></r>");
  ASSERT_TRUE(doc);
  SetList list = Sets(*doc->Root, "item");
  std::vector<SiblingSet>& sets = list.sets;
  const Rule byID = MakeRule("", "attribute", {"id"}, "");
  auto dup = ValidateKeys(byID, sets);
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().message, "значения ключа повторяются среди соседних узлов");
  // Only the views change places; the lists they point into stay as they are.
  std::swap(sets[0], sets[1]);
  auto missing = ValidateKeys(byID, sets);
  ASSERT_FALSE(missing.has_value());
  // The path gives each name its namespace in braces, empty here, and the rest is the message of
  // the attribute mode in key.cc.
  EXPECT_EQ(missing.error().message, "/{}r/{}p/{}item: missing attribute id");
  EXPECT_TRUE(ValidateKeys(byID, {}).has_value());
}

// Within one set too, the problem met first in document order is the one
// reported: a repeat before a missing key, a missing key before a repeat.
TEST(ValidateKeysTest, FirstProblemWithinASet) {
  const Rule byID = MakeRule("", "attribute", {"id"}, "");
  // An empty message stands for success. In the first row the third item repeats id 2 before the
  // fourth lacks one; in the second the missing id comes before the repeat. The last row has
  // unique ids out of order, which is no error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<r><item id=\"2\"/><item id=\"1\"/><item id=\"2\"/><item/></r>",
       "значения ключа повторяются среди соседних узлов"},
      {"<r><item id=\"2\"/><item/><item id=\"2\"/></r>", "/{}r/{}item: missing attribute id"},
      {"<r><item id=\"b\"/><item id=\"a\"/><item id=\"c\"/></r>", ""},
  };
  for (const auto& [xml, message] : cases) {
    SCOPED_TRACE(xml);
    auto doc = ParseOrDie(xml);
    ASSERT_TRUE(doc);
    SetList list = Sets(*doc->Root, "item");
    auto r = ValidateKeys(byID, list.sets);
    EXPECT_EQ(r.has_value() ? "" : r.error().message, message);
  }
}

}  // namespace
}  // namespace tarnel::rules
