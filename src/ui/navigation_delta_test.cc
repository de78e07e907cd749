// The incremental navigation reply: after a change only the changed rows
// travel, and a page that patches them into the rows it holds has the same
// list as a fresh full reply; a token that does not name the last reply, or
// rows with other IDs, always get every row.
#include "ui/navigation_delta.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "ui/row_json.h"

namespace tarnel::ui {
namespace {

using base::Json;
using interactive::RowBasis;
using interactive::TreeRow;
using interactive::TreeValue;

std::shared_ptr<const TreeValue> valueOf(std::string id, std::string text) {
  return std::make_shared<const TreeValue>(TreeValue{{{"id", std::move(id)}}, std::move(text)});
}

TreeRow rowWithID(std::string id) {
  static const RowBasis parent{.ID = "/catalog[1]"};
  RowBasis basis;
  basis.ID = std::move(id);
  basis.Parent = &parent;
  basis.Name = "item · " + basis.ID;
  basis.Values = {valueOf(basis.ID, "base"), valueOf(basis.ID, "local"), nullptr};
  TreeRow row;
  row.Basis = std::make_shared<const RowBasis>(std::move(basis));
  return row;
}

std::vector<TreeRow> rowsOf(int count) {
  std::vector<TreeRow> rows;
  for (int i = 0; i < count; ++i) {
    TreeRow row = rowWithID("/catalog[1]/item[" + std::to_string(i + 1) + "]");
    row.Result = valueOf(std::to_string(i), "text " + std::to_string(i));
    row.Take = {true, false};
    rows.push_back(std::move(row));
  }
  return rows;
}

Json parsed(const std::string& reply) {
  EXPECT_TRUE(reply.ends_with("}\n")) << reply;
  auto value = base::ParseJSON(reply);
  EXPECT_TRUE(value.has_value()) << reply;
  return value ? *value : Json();
}

Json fullList(const std::vector<TreeRow>& rows) { return *base::ParseJSON(RowListJSON(rows)); }

std::string tokenOf(const Json& reply) { return reply.at("Token").get<std::string>(); }

std::vector<size_t> positionsOf(const Json& reply) {
  const Json& positions = reply.at("Positions");
  return positions.is_null() ? std::vector<size_t>() : positions.get<std::vector<size_t>>();
}

// What the page does with a reply: a full one replaces its rows, a partial
// one replaces the rows at the positions given.
void patch(Json& held, const Json& reply) {
  if (reply.at("Full").get<bool>()) {
    held = reply.at("Rows");
    return;
  }
  const std::vector<size_t> positions = positionsOf(reply);
  ASSERT_EQ(reply.at("Rows").is_null() ? 0 : reply.at("Rows").size(), positions.size());
  for (size_t i = 0; i < positions.size(); ++i) held.at(positions[i]) = reply.at("Rows")[i];
}

TEST(NavigationDelta, FirstReplyIsFullAndTokensCount) {
  NavigationDelta delta(41);
  const auto rows = rowsOf(3);
  const Json first = parsed(delta.Reply(rows, ""));
  EXPECT_EQ(tokenOf(first), "41");
  EXPECT_TRUE(first.at("Full").get<bool>());
  EXPECT_FALSE(first.contains("Positions"));
  EXPECT_EQ(first.at("Rows"), fullList(rows));
  EXPECT_EQ(tokenOf(parsed(delta.Reply(rows, "41"))), "42");
}

TEST(NavigationDelta, OnlyChangedRowsTravel) {
  NavigationDelta delta(7);
  auto rows = rowsOf(5);
  Json held = parsed(delta.Reply(rows, "")).at("Rows");
  std::string token = "7";

  Json reply = parsed(delta.Reply(rows, token));
  EXPECT_FALSE(reply.at("Full").get<bool>());
  EXPECT_TRUE(reply.at("Rows").is_null());
  EXPECT_TRUE(reply.at("Positions").is_null());
  token = tokenOf(reply);

  // Each step changes some dynamic fields; every reply is measured against
  // the one before it, not against the first.
  const std::vector<std::pair<std::vector<size_t>, void (*)(TreeRow&)>> steps = {
      {{1}, [](TreeRow& row) { row.Resolved = true; }},
      {{0, 4},
       [](TreeRow& row) {
         row.Take = {false, true};
       }},
      {{1, 2}, [](TreeRow& row) { row.Result = valueOf("1", row.Result->Text + " <changed> & \"more\""); }},
      {{3}, [](TreeRow& row) { row.Result.reset(); }},
      {{2},
       [](TreeRow& row) {
         row.Origin = {true, false};
       }},
      {{4}, [](TreeRow& row) { row.HasDecision = true; }},
  };
  for (const auto& [changed, change] : steps) {
    for (size_t at : changed) change(rows[at]);
    reply = parsed(delta.Reply(rows, token));
    EXPECT_FALSE(reply.at("Full").get<bool>());
    EXPECT_EQ(positionsOf(reply), changed);
    patch(held, reply);
    EXPECT_EQ(held, fullList(rows));
    token = tokenOf(reply);
  }
}

// A new result makes its values afresh; a row whose value is equal has not
// changed for the page.
TEST(NavigationDelta, AnEqualResultMadeAfreshDoesNotTravel) {
  NavigationDelta delta(1);
  auto rows = rowsOf(3);
  delta.Reply(rows, "");
  for (TreeRow& row : rows) row.Result = std::make_shared<const TreeValue>(*row.Result);
  rows[2].Basis = std::make_shared<const RowBasis>(rows[2].basis());  // the same ID, made again
  const Json reply = parsed(delta.Reply(rows, "1"));
  EXPECT_FALSE(reply.at("Full").get<bool>());
  EXPECT_EQ(positionsOf(reply), std::vector<size_t>{2});
}

TEST(NavigationDelta, AnyOtherTokenOrOtherIDsGetEveryRow) {
  struct Case {
    const char* name;
    std::string since;                           // "" names the reply before
    void (*change)(std::vector<TreeRow>& rows);  // the rows of the next reply
  };
  const auto same = [](std::vector<TreeRow>&) {};
  const std::vector<Case> cases = {
      {"no token", "none", same},
      {"stale token", "100", same},
      {"foreign token", "12345678901234567890", same},
      {"token beyond 64 bits", "18446744073709551717", same},
      {"leading zero", "0101", same},
      {"sign", "+101", same},
      {"space", " 101", same},
      {"trailing text", "101x", same},
      {"too many digits", "000000000000000000101", same},
      {"an ID changed", "", [](std::vector<TreeRow>& rows) { rows[1].Basis = rowWithID("/other").Basis; }},
      {"two rows swapped", "", [](std::vector<TreeRow>& rows) { std::swap(rows[0], rows[2]); }},
      {"a row more", "", [](std::vector<TreeRow>& rows) { rows.push_back(rowsOf(4)[3]); }},
      {"a row less", "", [](std::vector<TreeRow>& rows) { rows.pop_back(); }},
      {"no rows", "", [](std::vector<TreeRow>& rows) { rows.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationDelta delta(100);
    auto rows = rowsOf(3);
    delta.Reply(rows, "");
    delta.Reply(rows, "100");  // the reply "101"; "100" is stale now
    c.change(rows);
    const std::string since = c.since.empty() ? "101" : c.since == "none" ? "" : c.since;
    const Json reply = parsed(delta.Reply(rows, since));
    EXPECT_TRUE(reply.at("Full").get<bool>());
    EXPECT_EQ(reply.at("Rows"), fullList(rows));
    // The full reply is the one the next token names.
    rows.push_back(rowWithID("/new"));
    const Json next = parsed(delta.Reply(rows, tokenOf(reply)));
    EXPECT_TRUE(next.at("Full").get<bool>());  // one row more
    EXPECT_FALSE(parsed(delta.Reply(rows, tokenOf(next))).at("Full").get<bool>());
  }
}

TEST(NavigationDelta, ParseToken) {
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {"0", 0},
      {"7", 7},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"01", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"１", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(ParseToken(text), number) << text;
}

}  // namespace
}  // namespace tarnel::ui
