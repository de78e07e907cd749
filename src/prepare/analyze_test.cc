/*
 * Runs the readiness analysis on small XML texts parsed in memory and checks group statuses,
 * learned rules, ordering, errors and JSON, then checks how a candidate rule is previewed on one
 * group. A test parses base, local and remote into Docs, builds a rule database, calls Analyze and
 * looks groups up by their element path. The groups' sets point into the parsed trees, so the
 * documents must stay alive for as long as a test reads those sets or previews a group. The
 * expected messages are compared word for word, so a changed text in the analysis fails here.
 */
#include "prepare/analyze.h"

#include <gtest/gtest.h>

#include "prepare/preview.h"
#include "rules/effective.h"
#include "support/rules_builders.h"
#include "xmltree/parse.h"

namespace tarnel::prepare {
namespace {

// Owns the three parsed trees that a report's sets refer to. The index is the side: 0 base, 1
// local, 2 remote, the same order as in Group::Counts.
struct Docs {
  std::unique_ptr<xmltree::Document> d[3];
  Docs(std::string_view b, std::string_view l, std::string_view r) {
    std::string_view t[3] = {b, l, r};
    for (int i = 0; i < 3; i++) {
      auto doc = xmltree::Parse(t[i]);
      EXPECT_TRUE(doc.has_value()) << doc.error().message;
      d[i] = std::move(*doc);
    }
  }
  // With one text for all three sides nothing differs between the versions, so a key has to be
  // unique among siblings and cannot fail by moving from one element to another.
  explicit Docs(std::string_view all) : Docs(all, all, all) {}
  std::vector<const xmltree::Document*> list() const { return {d[0].get(), d[1].get(), d[2].get()}; }
};

using tarnel::testing::MakeDatabase;
using tarnel::testing::MakeRule;
using tarnel::testing::OneProfileDatabase;

// Returns a reference into the report, so the report must be a named object that outlives it. For
// an unknown path the test is marked failed and a static empty group is returned, which lets the
// remaining expectations run without a crash.
const Group& group(const Report& r, std::string_view path) {
  for (const Group& g : r.Groups) {
    if (g.Path == path) return g;
  }
  ADD_FAILURE() << "no group " << path;
  static Group none;
  return none;
}

// Takes the overload with the plain flag, so neither rules per place nor content matching are on.
// An error is recorded as a failure and gives a default Report, so the caller never reads the
// value of a failed result.
Report analyze(const Docs& docs, const rules::Database& db, bool infer = true) {
  auto r = Analyze(docs.list(), db, infer);
  EXPECT_TRUE(r.has_value()) << r.error().message;
  return r.has_value() ? std::move(*r) : Report{};
}

TEST(Analyze, StatusesWithAndWithoutInference) {
  const Docs docs("<r><item id='1'/><item id='2'/><one><leaf/></one></r>");
  const rules::Database empty = MakeDatabase(2, {});

  const Report learned = analyze(docs, empty, true);
  EXPECT_TRUE(learned.Ready);
  EXPECT_EQ(learned.Missing, 0);
  std::vector<std::string> paths;
  for (const Group& g : learned.Groups) paths.push_back(g.Path + " " + g.Status + " " + g.Message);
  // One string per group checks status, message and order together. The order is by depth and then
  // by path, so the leaf comes last.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/{}r structural Корень определен именем и пространством имен",
                       "/{}r/{}item ready ",
                       "/{}r/{}one structural Единственный элемент этого имени внутри родителя",
                       "/{}r/{}one/{}leaf structural Единственный элемент этого имени внутри родителя",
                   }));
  // Of the four groups only {}item repeats under one parent; the structural ones need no key and
  // so cause no rule to be learned.
  ASSERT_EQ(learned.Learned.size(), 1u);
  const rules::Rule& l = learned.Learned[0];
  EXPECT_EQ(l.Selector, "{}item");
  EXPECT_EQ(l.Mode, "attribute");
  EXPECT_EQ(l.Origin, "automatic");
  // Nothing here supplies an order, neither a profile default nor an inherited rule, and the
  // learned rule falls back to "significant". OrderOfLearnedRules covers the other two cases.
  EXPECT_EQ(l.Order, "significant");
  ASSERT_EQ(l.Fields.size(), 1u);
  EXPECT_EQ(l.Fields[0].Name, "id");
  // The learned rule is in the report's database, not in the input.
  EXPECT_TRUE(empty.Profiles.empty());
  // The input has no profile at all, so the working copy has to gain one to hold the learned rule.
  ASSERT_EQ(learned.Database.Profiles.size(), 1u);
  EXPECT_EQ(learned.Database.Profiles[0].Rules.size(), 1u);
  EXPECT_TRUE(group(learned, "/{}r/{}item").Rule.has_value());

  const Report missing = analyze(docs, empty, false);
  EXPECT_FALSE(missing.Ready);
  EXPECT_EQ(missing.Missing, 1);
  EXPECT_EQ(group(missing, "/{}r/{}item").Status, "missing");
  EXPECT_EQ(group(missing, "/{}r/{}item").Message, "Не удалось автоматически подобрать однозначное правило");
  EXPECT_TRUE(missing.Learned.empty());
}

TEST(Analyze, OneRuleForANameAtTwoDepths) {
  // id is unique among the root's items but repeats inside group: only
  // code works for both sets.
  const Docs docs(
      "<r><item id='1' code='a'/><item id='2' code='b'/>"
      "<group><item id='1' code='c'/><item id='1' code='d'/></group></r>");
  // At the root id gives 1, 2 and code gives a, b; inside group id gives 1, 1 and code c, d. A
  // rule by name must hold in both sets, which leaves code.
  const Report r = analyze(docs, MakeDatabase(2, {}));
  ASSERT_EQ(r.Learned.size(), 1u);
  EXPECT_EQ(r.Learned[0].Fields[0].Name, "code");
  EXPECT_EQ(group(r, "/{}r/{}item").Status, "ready");
  EXPECT_EQ(group(r, "/{}r/{}group/{}item").Status, "ready");
  // The one learned rule reaches this deeper group through its element name, not through a path,
  // and the message says so.
  EXPECT_EQ(group(r, "/{}r/{}group/{}item").Message, "Импортированная настройка по имени элемента: {}item");
}

TEST(Analyze, ARulePerPlaceWhereNoneFitsTheNameEverywhere) {
  // Items of a plural form carry a quantity, items of a list only their
  // text, which repeats among the plural ones: no rule fits {}item at both
  // places, but each place has one of its own.
  const Docs docs(
      "<r><plural><item q='one'>x</item><item q='other'>x</item></plural>"
      "<list><item>a</item><item>b</item></list></r>");
  const rules::Database empty = MakeDatabase(2, {});

  // The attribute q is missing in the list, and the text gives x, x in the plural. No partial
  // result is kept: when no rule fits both places, nothing is learned.
  const Report byName = analyze(docs, empty);
  EXPECT_FALSE(byName.Ready);
  EXPECT_TRUE(byName.Learned.empty());

  auto r = Analyze(docs.list(), empty, Inference{.Enabled = true, .PerPlace = true});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->Ready);
  std::vector<std::string> learned;
  for (const rules::Rule& l : r->Learned) {
    // A text rule has no fields, so the first field is read only when there is one.
    learned.push_back(l.Path + "|" + l.Selector + "|" + l.Mode + "|" + (l.Fields.empty() ? "" : l.Fields[0].Name));
  }
  // Both are path rules, hence the empty selector. The list comes first although the plural
  // precedes it in the document, since its path sorts first.
  EXPECT_EQ(learned, (std::vector<std::string>{"/{}r/{}list/{}item||text|", "/{}r/{}plural/{}item||attribute|q"}));
  EXPECT_EQ(group(*r, "/{}r/{}plural/{}item").Status, "ready");
  // The rule is bound to this very path, so no ancestor is named as its source.
  EXPECT_TRUE(group(*r, "/{}r/{}plural/{}item").InheritedFrom.empty());

  // Without inference nothing is learned, per place or otherwise.
  auto off = Analyze(docs.list(), empty, Inference{.Enabled = false, .PerPlace = true});
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->Ready);
  EXPECT_TRUE(off->Learned.empty());
}

TEST(Analyze, KeysThatMoveBetweenElementsAreNotLearned) {
  // Local numbers a new step in, and passes B's price on to A as it deletes
  // B: each step keeps its text (with its author beside it, the shifted
  // numbers match no base step), while price and label both move.
  const std::string base =
      "<r><step seq='1' by='ann'>Mix</step><step seq='2' by='ann'>Bake</step><step seq='3' by='bob'>Cool</step>"
      "<product><price>10</price><label>A</label></product><product><price>20</price><label>B</label></product></r>";
  // Remote equals base, so only local's edits can rule a key out. By seq, Bake is 2 in base and 3
  // in local, while local's 2 is Knead; by alone repeats ann. The text is unique in each version
  // and stays with its step.
  const Docs docs(base,
                  "<r><step seq='1' by='ann'>Mix</step><step seq='2' by='ann'>Knead</step>"
                  "<step seq='3' by='ann'>Bake</step><step seq='4' by='bob'>Cool</step>"
                  "<product><price>20</price><label>A</label></product></r>",
                  base);
  const Report r = analyze(docs, MakeDatabase(2, {}));
  ASSERT_EQ(r.Learned.size(), 1u);
  EXPECT_EQ(r.Learned[0].Selector, "{}step");
  EXPECT_EQ(r.Learned[0].Mode, "text");
  EXPECT_EQ(group(r, "/{}r/{}step").Status, "ready");
  const Group& product = group(r, "/{}r/{}product");
  // Price 20 belongs to B in base and to A in local. Matching by price would pair local's product
  // with B, whose label differs, and matching by label would pair it with A, whose price differs.
  // Both keys are unique among siblings, yet neither is accepted.
  EXPECT_EQ(product.Status, "missing");
  EXPECT_EQ(product.Message, "Не удалось автоматически подобрать однозначное правило");
  EXPECT_FALSE(product.Rule.has_value());
  EXPECT_FALSE(r.Ready);
  EXPECT_EQ(r.Missing, 1);
}

TEST(Analyze, CountsAndRepetitionPerSide) {
  // The element a repeats in remote only, and that is enough for the whole group to count as
  // repeated and need a key.
  const Docs docs("<r><a/></r>", "<r><a/><b/></r>", "<r><a/><a/></r>");
  const Report r = analyze(docs, MakeDatabase(2, {}), false);
  const Group& a = group(r, "/{}r/{}a");
  EXPECT_TRUE(a.Repeated);
  EXPECT_EQ(a.Counts, (std::array<int, 3>{1, 1, 2}));
  // There is a set for each parent, even when it holds a single element, and the sets follow the
  // order of the sides.
  ASSERT_EQ(a.Sets.size(), 3u);
  EXPECT_EQ(a.Sets[2].Side, base::Side::Remote);
  EXPECT_EQ(a.Status, "missing");
  const Group& b = group(r, "/{}r/{}b");
  EXPECT_EQ(b.Counts, (std::array<int, 3>{0, 1, 0}));
  // Being absent from base and remote does not make b need a key; it would have to repeat under
  // one parent.
  EXPECT_EQ(b.Status, "structural");
  EXPECT_EQ(group(r, "/{}r").Counts, (std::array<int, 3>{1, 1, 1}));
}

TEST(Analyze, RelaxedRulesStayWhereTheyWereInferred) {
  // A plugin is keyed by its artifactId; its executions have none, and
  // their phases repeat: they get no rule of the plugin's, and are matched
  // by content instead of stopping the merge.
  const Docs docs(
      "<project><plugins>"
      "<plugin><artifactId>a</artifactId><executions>"
      "<execution><phase>package</phase><goals><goal>x</goal></goals></execution>"
      "<execution><phase>package</phase><goals><goal>y</goal></goals></execution>"
      "</executions></plugin>"
      "<plugin><artifactId>b</artifactId></plugin>"
      "</plugins></project>");
  const rules::Database empty = MakeDatabase(1, {});
  const std::string execution = "/{}project/{}plugins/{}plugin/{}executions/{}execution";

  // Here the rule learned for the plugin is handed down to its descendants, so the message
  // complains of an artifactId that an execution does not have.
  const Report strict = analyze(docs, empty);
  EXPECT_EQ(group(strict, execution).Status, "missing");
  EXPECT_EQ(group(strict, execution).Message, execution + ": missing key element artifactId");

  auto r = Analyze(docs.list(), empty, Inference{.Enabled = true, .PerPlace = true, .ByContent = {.Everywhere = true}});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->Ready);
  ASSERT_EQ(r->Learned.size(), 1u);
  EXPECT_EQ(r->Learned[0].Selector, "{}plugin");
  // The rule is still one by name, because it fits wherever a plugin occurs, but with PerPlace on
  // it is marked so that the executions below do not inherit it.
  EXPECT_TRUE(r->Learned[0].NoInherit);
  // The input was built with version 1; the working copy that holds the learned rule has version
  // 2.
  EXPECT_EQ(r->Database.Version, 2);
  EXPECT_EQ(group(*r, execution).Status, "content");
  EXPECT_FALSE(group(*r, execution).Rule.has_value());

  // A stored rule that does not fit a place is replaced there by one of its
  // own.
  const Docs items("<r><item id='1' k='a'/><item id='1' k='b'/></r>");
  // The stored rule gives key 1 twice, while k gives a and b. The replacement is bound to the
  // path, so it governs this place alone.
  auto again = Analyze(items.list(), OneProfileDatabase("r", {MakeRule("item", "attribute", {"id"})}),
                       Inference{.Enabled = true, .PerPlace = true});
  ASSERT_TRUE(again.has_value()) << again.error().message;
  ASSERT_EQ(again->Learned.size(), 1u);
  EXPECT_EQ(again->Learned[0].Path, "/{}r/{}item");
  EXPECT_EQ(again->Learned[0].Fields[0].Name, "k");
  EXPECT_EQ(group(*again, "/{}r/{}item").Status, "ready");
}

TEST(Analyze, ChosenGroupsAreMatchedByContentEvenWithoutInference) {
  // Executions keyed by nothing, and items whose bound path rule repeats a
  // key: each chosen group alone is matched by content, with or without
  // inference, and the one not chosen still stops the merge.
  const Docs docs(
      "<r><executions><execution><phase>p</phase></execution><execution><phase>p</phase></execution></executions>"
      "<items><item id='1'>a</item><item id='1'>b</item></items>"
      "<other><x/><x/></other></r>");
  // None of the three path rules works: the items repeat id 1, the x elements have no k, and the
  // executions have no id child.
  const rules::Database db = OneProfileDatabase(
      "r", {MakeRule("/{}r/{}items/{}item", "attribute", {"id"}), MakeRule("/{}r/{}other/{}x", "attribute", {"k"}),
            MakeRule("/{}r/{}executions/{}execution", "element", {"id"})});
  const std::string execution = "/{}r/{}executions/{}execution", item = "/{}r/{}items/{}item";
  for (bool infer : {true, false}) {
    SCOPED_TRACE(infer ? "with inference" : "without inference");
    // PerPlace stays off, so even with inference the rule bound to the items is not replaced,
    // although their texts a and b differ. That is why nothing is learned in either pass.
    auto r = Analyze(docs.list(), db, Inference{.Enabled = infer, .ByContent = {.Paths = {execution, item}}});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(group(*r, execution).Status, "content");
    EXPECT_EQ(group(*r, execution).Message, "Сопоставляется по содержимому и порядку");
    EXPECT_EQ(group(*r, item).Status, "content");
    EXPECT_EQ(group(*r, "/{}r/{}other/{}x").Status, "missing");
    // Groups matched by content do not count as missing, so only the x group is left to stop the
    // merge.
    EXPECT_EQ(r->Missing, 1);
    EXPECT_FALSE(r->Ready);
    EXPECT_TRUE(r->Learned.empty());
  }
  // A chosen group that a rule identifies keeps its rule.
  const Docs unique("<r><items><item id='1'/><item id='2'/></items></r>");
  auto keyed = Analyze(unique.list(), db, Inference{.Enabled = true, .ByContent = {.Paths = {item}}});
  ASSERT_TRUE(keyed.has_value());
  EXPECT_EQ(group(*keyed, item).Status, "ready");
}

// The attribute k would tell the items apart, but a rule stored for this exact path keeps
// governing it when PerPlace is off. The message therefore gives that rule's own failure, not the
// general one about inference.
TEST(Analyze, BoundPathRuleWithRepeatedKeysIsNotReplaced) {
  const Docs docs("<r><item id='1' k='a'/><item id='1' k='b'/></r>");
  const Report r = analyze(docs, OneProfileDatabase("r", {MakeRule("/{}r/{}item", "attribute", {"id"})}));
  const Group& g = group(r, "/{}r/{}item");
  EXPECT_EQ(g.Status, "missing");
  EXPECT_EQ(g.Message, "значения ключа повторяются среди соседних узлов");
  EXPECT_TRUE(r.Learned.empty());
}

TEST(Analyze, InheritedRulesAndDisplay) {
  rules::Rule lexical = MakeRule("/{}r/{}list/{}x", "attribute", {"x:k"});
  // The field is given as written in the document, with its prefix, and has to be resolved against
  // the namespace declarations there.
  lexical.Fields[0].Lexical = true;
  const Docs docs("<r xmlns:x='urn:p'><list><x x:k='1'/><x x:k='2'/><y n='1'/><y n='2'/></list></r>");
  const Report r = analyze(docs, OneProfileDatabase("r", {MakeRule("/{}r/{}list", "attribute", {"n"}), lexical}));
  const Group& y = group(r, "/{}r/{}list/{}y");
  EXPECT_EQ(y.Status, "ready");
  EXPECT_EQ(y.InheritedFrom, "/{}r/{}list");
  const Group& x = group(r, "/{}r/{}list/{}x");
  EXPECT_EQ(x.InheritedFrom, "");
  ASSERT_TRUE(x.Rule.has_value());
  // The report shows the resolved field: x:k becomes k in urn:p and is no longer lexical.
  EXPECT_EQ(x.Rule->Fields[0].Name, "k");
  EXPECT_EQ(x.Rule->Fields[0].Namespace, "urn:p");
  EXPECT_FALSE(x.Rule->Fields[0].Lexical);
  // Six elements over the three documents carry the attribute, but each name is listed once.
  EXPECT_EQ(x.Attributes.size(), 1u);
}

TEST(Analyze, OrderOfLearnedRules) {
  const Docs docs("<r><item id='1'/><item id='2'/></r>");
  // With a profile default the learned rule follows it.
  rules::Rule deflt = MakeRule("*", "auto", {}, "insignificant");
  const Report withDefault = analyze(docs, OneProfileDatabase("r", {deflt}));
  ASSERT_EQ(withDefault.Learned.size(), 1u);
  // The learned rule refers to the profile's default instead of copying its "insignificant".
  EXPECT_EQ(withDefault.Learned[0].Order, "default");
  // Without inference the auto default cannot key them.
  const Report noInference = analyze(docs, OneProfileDatabase("r", {deflt}), false);
  EXPECT_EQ(group(noInference, "/{}r/{}item").Message, "invalid rule mode \"auto\"");
  // Without one, an inherited rule's order is taken.
  const Report inherited = analyze(docs, OneProfileDatabase("r", {MakeRule("/{}r", "name", {}, "insignificant")}));
  ASSERT_EQ(inherited.Learned.size(), 1u);
  EXPECT_EQ(inherited.Learned[0].Order, "insignificant");
}

TEST(Analyze, FieldsAndSorting) {
  // The two b elements form one group, so their attribute and child names are merged. The
  // declaration of q must not show up among the attributes.
  const Docs docs(
      "<r xmlns:x='urn:p'><b z='1' a='2' x:m='3' xmlns:q='urn:q'><k/><j><deep/></j></b>"
      "<a><c/></a><b a='1'><k/></b></r>");
  const Report r = analyze(docs, MakeDatabase(2, {}), false);
  std::vector<std::string> paths;
  for (const Group& g : r.Groups) paths.push_back(g.Path);
  // Depth goes before path: a/c precedes b/j, and deep comes last.
  EXPECT_EQ(paths, (std::vector<std::string>{"/{}r", "/{}r/{}a", "/{}r/{}b", "/{}r/{}a/{}c", "/{}r/{}b/{}j",
                                             "/{}r/{}b/{}k", "/{}r/{}b/{}j/{}deep"}));
  const Group& b = group(r, "/{}r/{}b");
  std::vector<std::string> attrs, elems;
  for (const rules::Field& f : b.Attributes) attrs.push_back("{" + f.Namespace + "}" + f.Name);
  for (const rules::Field& f : b.Elements) elems.push_back("{" + f.Namespace + "}" + f.Name);
  // Names sort by namespace first, which puts m after z.
  EXPECT_EQ(attrs, (std::vector<std::string>{"{}a", "{}z", "{urn:p}m"}));
  // The child j has a child of its own and is no leaf, so it cannot serve as a key field and is
  // left out.
  EXPECT_EQ(elems, (std::vector<std::string>{"{}k"}));
}

TEST(Analyze, Errors) {
  // The roots share the name r and differ only in namespace, which already makes them different
  // elements.
  const Docs docs("<r/>", "<r/>", "<r xmlns='urn:x'/>");
  auto differ = Analyze(docs.list(), MakeDatabase(2, {}), true);
  ASSERT_FALSE(differ.has_value());
  EXPECT_EQ(differ.error().message, "корневые элементы XML различаются");
  auto two = Analyze({docs.d[0].get(), docs.d[1].get()}, MakeDatabase(2, {}), true);
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().message, "нужны base, local и remote");
  rules::Database bad = MakeDatabase(2, {});
  bad.Version = 3;
  auto invalid = Analyze(Docs("<r/>").list(), bad, true);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message, "unsupported rules version 3");
}

TEST(Analyze, JSONForm) {
  // The temporary documents are gone after this statement. That is fine because the JSON is built
  // from the group's own strings and counts, not from its sets.
  const Report r = analyze(Docs("<r><a/></r>"), MakeDatabase(2, {}), false);
  // An absent rule and an empty list of learned rules are written as null, but empty field lists
  // as []. The sets and the working database do not appear.
  EXPECT_EQ(
      base::DumpJSON(ToJSON(r)),
      R"({"Ready":true,"Missing":0,"Groups":[)"
      R"({"Selector":"{}r","Path":"/{}r","Name":"r","Depth":0,"Counts":[1,1,1],"Repeated":false,)"
      R"("IsRoot":true,"Status":"structural","Message":"Корень определен именем и пространством имен",)"
      R"("Rule":null,"InheritedFrom":"","Attributes":[],"Elements":[{"Name":"a","Namespace":"","Lexical":false,"TrimSpace":false}]},)"
      R"({"Selector":"{}a","Path":"/{}r/{}a","Name":"a","Depth":1,"Counts":[1,1,1],"Repeated":false,)"
      R"("IsRoot":false,"Status":"structural","Message":"Единственный элемент этого имени внутри родителя",)"
      R"("Rule":null,"InheritedFrom":"","Attributes":[],"Elements":[]}],"Learned":null})");
}

TEST(PreviewRule, RowsAreCappedButEveryElementCounts) {
  std::string doc = "<r>";
  // The one element without an id stands far beyond the rows that are returned, so the preview can
  // only be invalid if the elements past the cap are checked too.
  for (int i = 0; i < 500; i++) doc += i == 450 ? "<item/>" : "<item id='" + std::to_string(i) + "'/>";
  doc += "</r>";
  const Docs docs(doc, "<r><item id='1'/></r>", "<r/>");
  const Report r = analyze(docs, MakeDatabase(2, {}), false);
  const Group& g = group(r, "/{}r/{}item");
  const Preview p = PreviewRule(g, MakeRule("item", "attribute", {"id"}));
  EXPECT_EQ(p.Rows.size(), 120u);
  // 500 elements in base, one in local and none in remote.
  EXPECT_EQ(p.Total, 501);
  EXPECT_FALSE(p.Valid);
  EXPECT_EQ(p.Error, "Есть отсутствующие значения или повторяющиеся ключи. Правило пока не подходит для этой группы.");
  EXPECT_EQ(p.Rows[5].Key, R"(["{}item","5"])");
  // Index and Group count from 1, while Rows counts from 0: id 5 is the sixth item of the first
  // set.
  EXPECT_EQ(p.Rows[5].Index, 6);
  EXPECT_EQ(p.Rows[5].Group, 1);
}

TEST(PreviewRule, DuplicatesMissingValuesAndTheRoot) {
  const Docs docs("<r><g><i id='1'/><i id='1'/><i/></g><h><i id='1'/></h></r>", "<r><g><i id='1'/></g></r>", "<r/>");
  const Report r = analyze(docs, MakeDatabase(2, {}), false);
  const Preview p = PreviewRule(group(r, "/{}r/{}g/{}i"), MakeRule("i", "attribute", {"id"}));
  ASSERT_EQ(p.Rows.size(), 4u);
  // Each element that shares a key is marked, not just the later one.
  EXPECT_TRUE(p.Rows[0].Duplicate);
  EXPECT_TRUE(p.Rows[1].Duplicate);
  EXPECT_EQ(p.Rows[2].Key, "");
  EXPECT_EQ(p.Rows[2].Error, "/{}r/{}g/{}i: missing attribute id");
  EXPECT_FALSE(p.Rows[3].Duplicate);  // the same key in local's set
  EXPECT_EQ(p.Rows[3].Side, base::Side::Local);
  // Sets are numbered through all sides, so local's first set follows base's as number 2.
  EXPECT_EQ(p.Rows[3].Group, 2);
  EXPECT_FALSE(p.Valid);

  const Preview unique = PreviewRule(group(r, "/{}r/{}h/{}i"), MakeRule("i", "attribute", {"id"}));
  EXPECT_TRUE(unique.Valid);
  // A key is itself JSON text, an array of the selector and the value, so its quotes are escaped
  // once more here.
  EXPECT_EQ(
      base::DumpJSON(ToJSON(unique)),
      R"({"Valid":true,"Rows":[{"Side":"base","Group":1,"Index":1,"Key":"[\"{}i\",\"1\"]","Error":"","Duplicate":false}],"Error":"","Total":1})");

  // The root needs no key: the preview is valid and has no rows, but the total still counts one
  // root per document.
  const Preview root = PreviewRule(group(r, "/{}r"), MakeRule("i", "text"));
  EXPECT_TRUE(root.Valid);
  EXPECT_EQ(root.Total, 3);
  EXPECT_EQ(base::DumpJSON(ToJSON(root)), R"({"Valid":true,"Rows":[],"Error":"","Total":3})");
}

}  // namespace
}  // namespace tarnel::prepare
