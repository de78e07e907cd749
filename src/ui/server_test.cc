// The server over a real session on documents in a temporary folder, through
// real loopback connections: the checks, every route with its happy path and
// its error form, the bodies' limits, and the end by save or cancel.
#include "ui/server.h"

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/session_files.h"
#include "support/temp_dir.h"
#include "ui/test_util.h"

namespace tarnel::ui {
namespace {

using tarnel::testing::ReadText;
using tarnel::testing::TempDir;
using tarnel::testing::WriteText;
using testing::Socket;

// The ancestor of the three documents. Tea goes from 10 to 11 locally and to 12 remotely, which
// makes the one conflict the tests count. Coffee goes from 20 to 21 on the remote side only, so it
// merges without a question. A changed price here shifts the expected counts further down.
const char kBase[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalog>
  <item id="1" name="tea" price="10"/>
  <item id="2" name="coffee" price="20"/>
</catalog>
)";
const char kLocal[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalog>
  <item id="1" name="tea" price="11"/>
  <item id="2" name="coffee" price="20"/>
</catalog>
)";
const char kRemote[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalog>
  <item id="1" name="tea" price="12"/>
  <item id="2" name="coffee" price="21"/>
</catalog>
)";
// Items are matched by their id attribute, so item 1 of each side is compared with item 1 of the
// others. The same text serves as the document under edit in the standalone editor's tests.
const char kRules[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<tarnel version="2">
  <profile root="catalog">
    <rule selector="item" mode="attribute" order="significant"><field name="id"/></rule>
  </profile>
</tarnel>
)";

// Compared as a whole string, both against the raw header line of a refusal and against the header
// of a page, so a directive added, dropped or reordered in the server has to be changed here too.
const char kCSP[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// A session and its server over files of its own; remote == local
// gives a merge without conflicts.
class ServerTest : public ::testing::Test {
 protected:
  // All four inputs must be on disk before start(), which creates the session from options_. The
  // output file is only named here; a save test reads it afterwards.
  void Open(const char* remote = kRemote, std::string mode = "merge") {
    options_.Mode = std::move(mode);
    options_.Rules = dir_ / "rules.xml";
    options_.Base = dir_ / "base.xml";
    options_.Local = dir_ / "local.xml";
    options_.Remote = dir_ / "remote.xml";
    options_.Output = dir_ / "out.xml";
    WriteText(options_.Base, kBase);
    WriteText(options_.Local, kLocal);
    WriteText(options_.Remote, remote);
    WriteText(options_.Rules, kRules);
    start();
  }

  // This mode needs nothing but a rules file: Base, Local, Remote and Output stay unset.
  void OpenStandaloneEditor() {
    options_.Mode = "rules";
    options_.Rules = dir_ / "rules.xml";
    WriteText(options_.Rules, kRules);
    start();
  }

  // The session comes first because the server keeps a reference to it. The settings file does not
  // exist yet at this point, so each start through the fixture also goes through the writing of
  // the default preferences.
  void start() {
    auto session = interactive::Session::New(options_);
    ASSERT_TRUE(session.has_value()) << session.error().message;
    session_ = std::move(*session);
    auto server = Server::StartWithSettings(*session_, settings());
    ASSERT_TRUE(server.has_value()) << server.error().message;
    server_ = std::move(*server);
    port_ = std::stoi(server_->URL().substr(server_->URL().rfind(':') + 1));
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(20);
  }

  // Inside the temporary folder, so that a test run does not touch the preferences of the user who
  // runs it.
  std::string settings() const { return dir_ / "config/Tarnel/settings.xml"; }

  // Headers is a multimap, so emplace adds the token's line beside an Authorization already in
  // extra and does not replace it. A request with a wrong token therefore has to be built without
  // this helper.
  httplib::Headers authorized(httplib::Headers extra = {}) {
    extra.emplace("Authorization", "Bearer " + server_->Token());
    return extra;
  }

  httplib::Result Get(const std::string& path) { return client_->Get(path, authorized()); }
  httplib::Result Post(const std::string& path, const std::string& body = "") {
    return client_->Post(path, authorized(), body, "application/json");
  }

  // A reply's JSON, checked to be a 200 ending in a line feed.
  base::Json Value(const httplib::Result& res) {
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one. The check after it keeps the lines below from dereferencing a result that holds
    // no reply.
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res) return nullptr;
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // GET /api/state is the route whose reply lacks this line feed, which is why it has its own
    // helper, State().
    EXPECT_TRUE(res->body.ends_with("\n")) << res->body;
    auto value = base::ParseJSON(res->body);
    EXPECT_TRUE(value.has_value()) << res->body;
    return value ? *value : nullptr;
  }

  // A 400 reply's Error.
  std::string ErrorOf(const httplib::Result& res) {
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res) return "";
    EXPECT_EQ(res->status, 400) << res->body;
    auto value = base::ParseJSON(res->body);
    // The size check makes an extra key a failure, so a State sent along with the error would be
    // noticed.
    EXPECT_TRUE(value.has_value() && value->is_object() && value->size() == 1) << res->body;
    return value && value->contains("Error") ? (*value)["Error"].get<std::string>() : "";
  }

  // The State as GET /api/state sends it: the session's own encoding.
  base::Json State() {
    auto res = Get("/api/state");
    EXPECT_TRUE(res && res->status == 200);
    // A missing reply is turned into a failed Result, so that it and a body that does not parse
    // end in the same check and the same null return.
    auto value = res ? base::ParseJSON(res->body) : base::Fail("no reply");
    EXPECT_TRUE(value.has_value());
    return value ? *value : nullptr;
  }

  // A wait of zero seconds only polls. It suits checks where the outcome is already settled; after
  // a save or a cancel the tests wait with a time limit instead.
  bool Finished() const { return server_->Done().wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

  // Gives the ID of the first row marked as a conflict, or an empty string when no row is. It
  // needs a comparison first: before one, the route answers 400 and Value reports a failure.
  std::string conflictID() {
    for (const auto& row : Value(Get("/api/navigation"))) {
      if (row["Conflict"].get<bool>()) return row["ID"];
    }
    return "";
  }

  // The order of the members matters, since they are destroyed from the last to the first: the
  // client, then the server, then the session the server borrows, and the folder with their files
  // at the end.
  TempDir dir_;
  interactive::Options options_;
  std::unique_ptr<interactive::Session> session_;
  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ServerTest, TokenIsSixtyFourLowercaseHexDigitsAndURLIsTheLoopbackAddress) {
  Open();
  EXPECT_EQ(server_->Token().size(), 64u);
  // The search finds nothing exactly when each character belongs to the set, so a single uppercase
  // digit would fail the test.
  EXPECT_EQ(server_->Token().find_first_not_of("0123456789abcdef"), std::string::npos);
  // port_ was itself read from this URL, so the comparison pins what surrounds the number. With a
  // trailing slash, for example, stoi would still read the port but the strings would differ.
  EXPECT_EQ(server_->URL(), "http://127.0.0.1:" + std::to_string(port_));
}

// One request and the refusal it must get. A row that brings its own Authorization sets withToken
// to false, or the request would carry two such lines.
struct Refusal {
  const char* name;
  std::string method, path;
  httplib::Headers headers;  // besides the right Host, unless given
  bool withToken;
  int status;
  std::string body;
};

// The requests are written by hand on a raw socket, so that Host is exactly what a row says and
// the reply can be checked down to its last byte.
TEST_F(ServerTest, RefusalsArePlainTextWithTheSecurityHeaders) {
  Open();
  const std::string url = server_->URL();
  const std::string token = "Bearer " + server_->Token();
  // Keeps the first 63 characters and always changes the last: a token ending in 0 gets a 1, one
  // ending in anything else gets a 0. The length stays right, so only a comparison of the full
  // token refuses it.
  const std::string wrong = "Bearer " + server_->Token().substr(0, 63) + (server_->Token()[63] == '0' ? "1" : "0");
  // No comparison has been run, so the navigation route itself would answer 400. The 401 and 403
  // expected for it show that the token and the origin are checked before the operation is tried.
  // The foreign origin has the server's own address and differs only in its port, so the port has
  // to count as well.
  const Refusal cases[] = {
      {"an API request naming localhost",
       "GET",
       "/api/state",
       {{"Host", "localhost:" + std::to_string(port_)}},
       true,
       403,
       "invalid host\n"},
      {"a page naming localhost",
       "GET",
       "/",
       {{"Host", "localhost:" + std::to_string(port_)}},
       false,
       403,
       "invalid host\n"},
      {"an asset naming another name", "GET", "/index.html", {{"Host", "evil.example"}}, false, 403, "invalid host\n"},
      {"no Authorization", "GET", "/api/state", {}, false, 401, "unauthorized\n"},
      {"the changed rows without Authorization", "GET", "/api/navigation?since=1", {}, false, 401, "unauthorized\n"},
      {"the changed rows for another origin",
       "GET",
       "/api/navigation?since=1",
       {{"Origin", "http://127.0.0.1:1"}},
       true,
       403,
       "invalid origin\n"},
      {"a token with one wrong character",
       "GET",
       "/api/state",
       {{"Authorization", wrong}},
       false,
       401,
       "unauthorized\n"},
      {"a POST from another port's origin",
       "POST",
       "/api/compare",
       {{"Origin", "http://127.0.0.1:1"}},
       true,
       403,
       "invalid origin\n"},
      {"an unknown API path", "GET", "/api/nothing", {}, true, 404, "404 page not found\n"},
      {"a trailing slash", "GET", "/api/state/", {}, true, 404, "404 page not found\n"},
      {"an unknown API path posted", "POST", "/api/nothing", {}, true, 404, "404 page not found\n"},
      {"another method", "PUT", "/api/state", {}, true, 405, "method not allowed\n"},
      {"a missing asset", "GET", "/missing.js", {}, false, 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Socket socket(port_);
    std::string request = c.method + " " + c.path + " HTTP/1.1\r\n";
    // A request needs one Host line, so the right one is added only when the row has not given
    // another. The name is compared as written, so a row must spell it "Host".
    bool hostGiven = false;
    for (const auto& [name, value] : c.headers) {
      request += name + ": " + value + "\r\n";
      hostGiven = hostGiven || name == "Host";
    }
    if (!hostGiven) request += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (c.withToken) request += "Authorization: " + token + "\r\n";
    // The empty length tells the server that no body follows a POST or PUT, and asking for the
    // connection to be closed is what lets ReadToEnd come to an end.
    request += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    ASSERT_TRUE(socket.Send(request));
    const std::string reply = socket.ReadToEnd();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + std::to_string(c.status))) << reply;
    // The blank line that ends the headers is part of the expected ending, so the body must be
    // this text and nothing more. Without it, a longer body with the same ending would pass.
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" + c.body)) << reply;
    EXPECT_NE(reply.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << reply;
    // The line break after each value is part of the search, so a header with something appended
    // to its value does not match.
    EXPECT_NE(reply.find("Cache-Control: no-store\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Referrer-Policy: no-referrer\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find(std::string("Content-Security-Policy: ") + kCSP + "\r\n"), std::string::npos) << reply;
  }
}

TEST_F(ServerTest, APostWithItsOwnOriginOrNoneIsAccepted) {
  Open();
  // This request is sent as text/plain and the next one as application/json; both are accepted.
  EXPECT_EQ(Value(client_->Post("/api/reload", authorized({{"Origin", server_->URL()}}), "", "text/plain"))["Phase"],
            "rules");
  EXPECT_EQ(Value(Post("/api/reload"))["Phase"], "rules");
}

// These requests go straight through client_ and not through Get(), which would add the token. The
// two ids tell the pages apart: "app" is in the index page and "catalog" in the catalog page.
TEST_F(ServerTest, PagesAndAssetsNeedNoToken) {
  Open();
  auto root = client_->Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 200);
  EXPECT_EQ(root->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(root->get_header_value("Content-Security-Policy"), kCSP);
  EXPECT_NE(root->body.find("id=\"app\""), std::string::npos);
  auto catalog = client_->Get("/catalog.html");
  ASSERT_TRUE(catalog);
  EXPECT_NE(catalog->body.find("id=\"catalog\""), std::string::npos);
}

// What "/" serves depends on the session's mode, while /index.html keeps naming the index page in
// either.
TEST_F(ServerTest, TheStandaloneEditorOpensTheCatalogAtTheRoot) {
  OpenStandaloneEditor();
  auto root = client_->Get("/");
  ASSERT_TRUE(root);
  EXPECT_NE(root->body.find("id=\"catalog\""), std::string::npos);
  auto index = client_->Get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->body.find("id=\"app\""), std::string::npos);
}

TEST_F(ServerTest, PreferencesAreWrittenAtStartAndChangedByPatches) {
  Open();
  // Read from the disk and before any request, so it is the start that must have written the
  // defaults.
  EXPECT_NE(ReadText(settings()).find("<theme>light</theme>"), std::string::npos);
  EXPECT_EQ(Value(Get("/api/settings")), base::ParseJSON(R"({"Theme":"light","SidebarWidth":320})").value());
  EXPECT_NE(client_->Get("/")->body.find(R"(<html lang="ru" data-theme="light">)"), std::string::npos);

  // A patch changes the keys it names: the theme stays light here. In the next patch the null for
  // SidebarWidth counts as not given, so the width stays 400 while the theme changes.
  EXPECT_EQ(Value(Post("/api/settings", R"({"SidebarWidth":400})")),
            base::ParseJSON(R"({"Theme":"light","SidebarWidth":400})").value());
  EXPECT_EQ(Value(Post("/api/settings", R"({"Theme":"dark","SidebarWidth":null})")),
            base::ParseJSON(R"({"Theme":"dark","SidebarWidth":400})").value());
  // The theme is taken up by the next page request, without a restart, and by the catalog page as
  // well as the index.
  EXPECT_NE(client_->Get("/catalog.html")->body.find(R"(<html lang="ru" data-theme="dark">)"), std::string::npos);

  EXPECT_EQ(ErrorOf(Post("/api/settings", R"({"Theme":"blue"})")), "неизвестная тема: blue");
  // 721 is the first width above the upper bound of 720, so this catches a bound that is off by
  // one.
  EXPECT_EQ(ErrorOf(Post("/api/settings", R"({"SidebarWidth":721})")), "ширина панели должна быть от 220 до 720");
  EXPECT_NE(ErrorOf(Post("/api/settings", R"({"Width":300})")).find("unknown field"), std::string::npos);
  EXPECT_NE(ErrorOf(Post("/api/settings", R"({"SidebarWidth":300.5})")).find("SidebarWidth"), std::string::npos);
  // None of the four refused patches above may leave a trace: the width is still the 400 set
  // before them.
  EXPECT_EQ(Value(Get("/api/settings"))["SidebarWidth"], 400);
}

TEST_F(ServerTest, ABrokenPreferencesFileFailsPagesAndTheSettingsRoute) {
  Open();
  // The file was good when the server started and is cut short only now, so the failures below
  // show that it is read again for each of these requests. A page reports the failure as 500 in
  // plain text, the settings route as a 400 with an Error.
  WriteText(settings(), "<settings><theme>");
  auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 500);
  EXPECT_TRUE(page->body.starts_with("settings.xml: ")) << page->body;
  EXPECT_TRUE(page->body.ends_with("\n"));
  EXPECT_TRUE(ErrorOf(Get("/api/settings")).starts_with("settings.xml: "));
  EXPECT_EQ(client_->Get("/style.css")->status, 200);  // assets need no preferences
}

// Stands outside the fixture because start() there asserts that the server does start.
TEST(ServerStart, ABrokenPreferencesFileKeepsTheServerFromStarting) {
  TempDir dir;
  interactive::Options options;
  options.Mode = "rules";
  options.Rules = dir / "rules.xml";
  WriteText(options.Rules, kRules);
  // Well-formed XML with a version the server does not support. A missing file would be replaced
  // by the defaults; one that exists but does not load has to stop the start.
  WriteText(dir / "settings.xml", "<settings version=\"2\"/>");
  auto session = interactive::Session::New(options);
  ASSERT_TRUE(session.has_value()) << session.error().message;
  auto server = Server::StartWithSettings(**session, dir / "settings.xml");
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error().message, "неподдерживаемая версия settings.xml: 2");
}

TEST_F(ServerTest, StateIsTheSessionsEncodingWithoutALineFeed) {
  Open();
  auto res = Get("/api/state");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Compared byte for byte with what the session encodes, so the route may not reformat it or add
  // the line feed that other replies end with. Value() would fail on this reply for that reason.
  EXPECT_EQ(res->body, *session_->MarshaledState());
  EXPECT_FALSE(res->body.ends_with("\n"));
}

TEST_F(ServerTest, ReviewRoutesAfterCompare) {
  Open();
  EXPECT_EQ(ErrorOf(Get("/api/navigation")), "сначала выполните сравнение");
  const auto state = Value(Post("/api/compare"));
  EXPECT_EQ(state["Phase"], "compared");
  // Only the tea price conflicts, 10 against 11 and 12; the coffee price changed on one side.
  EXPECT_EQ(state["Conflicts"].size(), 1u);

  const auto rows = Value(Get("/api/navigation"));
  ASSERT_TRUE(rows.is_array());
  EXPECT_EQ(rows[0]["ID"], "root");
  const auto children = Value(Get("/api/tree?parent=root"));
  ASSERT_TRUE(children.is_array());
  // The two items under catalog.
  EXPECT_EQ(children.size(), 2u);
  const auto node = Get("/api/node?id=root");
  EXPECT_EQ(Value(node)["ID"], "root");
  // The XML inside travels with its markup escaped, as every reply does.
  EXPECT_EQ(node->body.find_first_of("<>&"), std::string::npos);
  EXPECT_NE(node->body.find("\\u003ccatalog"), std::string::npos);
  EXPECT_FALSE(ErrorOf(Get("/api/node?id=nothing")).empty());
  EXPECT_FALSE(ErrorOf(Get("/api/tree?parent=nothing")).empty());
}

// The incremental form against the plain list: the page's rows, patched
// with the changed rows, equal a fresh plain reply after each change.
TEST_F(ServerTest, NavigationSinceALastReply) {
  Open();
  // An empty since already selects the incremental form, which needs a comparison just as the
  // plain list does.
  EXPECT_EQ(ErrorOf(Get("/api/navigation?since=")), "сначала выполните сравнение");
  Value(Post("/api/compare"));
  auto first = Value(Get("/api/navigation?since="));
  EXPECT_TRUE(first["Full"].get<bool>());
  // Plays the part of the page: it is filled once from the full reply and from then on only
  // patched.
  base::Json held = first["Rows"];
  EXPECT_EQ(held, Value(Get("/api/navigation")));
  std::string token = first["Token"];
  const std::string id = conflictID();
  // Two rounds, first a decision and then its undo, for which the empty string stands.
  // conflictID() and the comparisons with the plain list request /api/navigation without a token
  // in between, and the remembered token must survive that.
  for (const std::string& change : {R"({"ID":")" + id + R"(","Choice":"take-remote","XML":""})", std::string()}) {
    Value(change.empty() ? Post("/api/undo") : Post("/api/resolve", change));
    const auto reply = Value(Get("/api/navigation?since=" + token));
    EXPECT_FALSE(reply["Full"].get<bool>());
    ASSERT_EQ(reply["Positions"].size(), reply["Rows"].size());
    // Fewer rows than the page holds, or the reply would be a full list under another name.
    EXPECT_LT(reply["Rows"].size(), held.size());
    // Positions and Rows run in parallel: Positions[i] is the index in the held list that Rows[i]
    // replaces. With Positions [2], only the row at index 2 is overwritten and the list keeps its
    // length.
    for (size_t i = 0; i < reply["Rows"].size(); ++i) held.at(reply["Positions"][i].get<size_t>()) = reply["Rows"][i];
    EXPECT_EQ(held, Value(Get("/api/navigation")));
    // The next request has to name the reply just applied, since its changes are counted from
    // there.
    token = reply["Token"];
  }
  // The added digit makes a token that the last reply did not give out. The answer is the full
  // list and not an error, so a page that has lost track can start again from it.
  EXPECT_TRUE(Value(Get("/api/navigation?since=" + token + "0"))["Full"].get<bool>());
}

TEST_F(ServerTest, ResolveAndUndo) {
  Open();
  Value(Post("/api/compare"));
  const std::string id = conflictID();
  ASSERT_FALSE(id.empty());

  auto resolved = Value(Post("/api/resolve", R"({"ID":")" + id + R"(","Choice":"take-remote","XML":""})"));
  // With no conflict left the State carries null here and not an empty list, so a reader of
  // Conflicts must allow for both forms.
  EXPECT_EQ(resolved["Conflicts"], nullptr);
  EXPECT_EQ(resolved["CanSave"], true);
  EXPECT_EQ(resolved["Decisions"], 1);

  auto undone = Value(Post("/api/undo"));
  EXPECT_EQ(undone["Decisions"], 0);
  EXPECT_EQ(Value(Post("/api/undo"))["Decisions"], 0);  // nothing left to undo
  EXPECT_FALSE(ErrorOf(Post("/api/resolve", R"({"ID":"nothing","Choice":"take-remote","XML":""})")).empty());
}

TEST_F(ServerTest, ResolveTakesANodeOfSeveralMebibytes) {
  Open();
  Value(Post("/api/compare"));
  const std::string id = conflictID();
  // The text is 5 << 20, or 5242880, characters long: far over the 128 KiB of ordinary routes and
  // within the 16 MiB of /api/resolve. The three backslashes before each quote leave one in the
  // body, because the XML travels inside a JSON string.
  const std::string xml =
      "<item id=\\\"1\\\" name=\\\"tea\\\" price=\\\"13\\\">" + std::string(5 << 20, 'x') + "</item>";
  auto state = Value(Post("/api/resolve", R"({"ID":")" + id + R"(","Choice":"xml","XML":")" + xml + "\"}"));
  EXPECT_EQ(state["Decisions"], 1);
}

// error is a piece that the message must contain, not the whole message.
struct BodyCase {
  const char* name;
  std::string path, body, error;
};

TEST_F(ServerTest, BadBodiesAnswerWithTheDecodersMessage) {
  Open();
  // Resolving and saving need a comparison, so with one done an error cannot come from the
  // session's phase.
  Value(Post("/api/compare"));
  // The rule over 128 KiB has a Path of 131072 characters, which is the limit by itself; the JSON
  // around it takes the body over. Rows that expect just "json: " pin the prefix and leave the
  // decoder's wording free.
  const BodyCase cases[] = {
      {"a key the decision lacks", "/api/resolve", R"({"ID":"root","Choice":"base","XML":"","Extra":1})",
       "unknown field"},
      {"two objects", "/api/save", R"({"Choice":"merged"}{"Choice":"merged"})", "expected a single JSON value"},
      {"a key twice", "/api/save", R"({"Choice":"local","Choice":"merged"})", R"(json: duplicate field "Choice")"},
      {"a key twice in a rule", "/api/preview", R"({"Path":"/{}catalog/{}item","Path":"","Mode":"name"})",
       R"(json: duplicate field "Path")"},
      {"an empty body", "/api/save", "", "json: "},
      {"a syntax error", "/api/rule", R"({"Rule":)", "json: "},
      {"a key the rule request lacks", "/api/rule", R"({"Rule":{},"Revision":"","Force":true})", "unknown field"},
      {"a revision of the wrong type", "/api/rule", R"({"Rule":{},"Revision":1})", "Revision"},
      {"a rule over 128 KiB", "/api/rule",
       R"({"Rule":{"Path":")" + std::string(128 << 10, 'a') + R"("},"Revision":""})", "request body too large"},
      {"a preview that is no rule", "/api/preview", "[]", "json: "},
      {"a key the content choice lacks", "/api/match-by-content", R"({"Path":"/{}catalog/{}item","All":true})",
       "unknown field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = ErrorOf(Post(c.path, c.body));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST_F(ServerTest, ABodyClaimingTwoGigabytesIsRefusedUnread) {
  Open();
  Socket socket(port_);
  // The header claims 2147483648 bytes, one more than a signed 32-bit integer holds, but only the
  // six bytes of the opening are sent. A server that read the body before checking the claimed
  // length would keep waiting here.
  ASSERT_TRUE(socket.Send("POST /api/resolve HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nAuthorization: Bearer " + server_->Token() +
                          "\r\nContent-Length: 2147483648\r\n\r\n{\"ID\":"));
  // The reply comes without the body having been sent, and the connection
  // ends, so that the rest of the body is never taken for a request.
  const std::string reply = socket.ReadToEnd();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply;
  EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("{\"Error\":\"request body too large\"}\n")) << reply;
}

// A chunked request has no Content-Length to refuse in advance, so the limit can only act on the
// bytes counted so far.
TEST_F(ServerTest, AChunkedBodyIsCountedAsItArrives) {
  Open();
  Socket socket(port_);
  std::string request = "POST /api/preview HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nAuthorization: Bearer " + server_->Token() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 64 << 10 is 65536, which is 10000 in the hexadecimal that chunk sizes are written in; the two
  // must change together. Two chunks make exactly the limit of 131072 bytes and the third exceeds
  // it.
  const std::string chunk(64 << 10, ' ');
  for (int i = 0; i < 3; ++i) request += "10000\r\n" + chunk + "\r\n";
  request += "0\r\n\r\n";
  ASSERT_TRUE(socket.Send(request));
  const std::string reply = socket.ReadToEnd();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply.substr(0, 200);
  EXPECT_TRUE(reply.ends_with("{\"Error\":\"request body too large\"}\n")) << reply.substr(0, 200);
}

TEST_F(ServerTest, RuleRoutes) {
  Open();
  const auto state = State();
  std::string path;
  // The path is taken from the session's report and not written out, so the test does not depend
  // on how paths are spelled.
  for (const auto& group : state["Report"]["Groups"]) {
    if (group["Selector"] == "{}item") path = group["Path"];
  }
  ASSERT_FALSE(path.empty()) << state.dump();
  // The path has to be encoded, as it may hold characters such as braces that do not belong in a
  // query unescaped.
  const auto samples = Value(Get("/api/samples?path=" + httplib::detail::encode_query_param(path)));
  ASSERT_TRUE(samples.is_array());
  EXPECT_EQ(samples[0]["Side"], "base");
  EXPECT_FALSE(ErrorOf(Get("/api/samples?path=/nothing")).empty());

  const std::string rule =
      R"({"Path":")" + path + R"(","Mode":"attribute","Order":"significant","Fields":[{"Name":"id"}]})";
  const auto preview = Value(Post("/api/preview", rule));
  EXPECT_EQ(preview["Valid"], true);
  // Two items in each of the three documents.
  EXPECT_EQ(preview["Total"], 6);

  const std::string revision = state["Revision"];
  // The revision read with the State must still be the current one. The request after it sends the
  // same rule with another revision and has to be refused.
  EXPECT_EQ(Value(Post("/api/rule", R"({"Rule":)" + rule + R"(,"Revision":")" + revision + "\"}"))["Phase"], "rules");
  EXPECT_FALSE(
      ErrorOf(Post("/api/rule", R"({"Rule":)" + rule + R"(,"Revision":")" + std::string(64, '0') + "\"}")).empty());
}

TEST_F(ServerTest, DatabaseRouteInTheStandaloneEditor) {
  OpenStandaloneEditor();
  const auto state = State();
  EXPECT_EQ(state["Phase"], "catalog");
  const std::string revision = state["Revision"];
  // The database goes back just as it came, so the save exercises the route and the revision check
  // without changing any rule.
  const std::string database = base::DumpJSON(state["Database"]);
  const auto saved = Value(Post("/api/database", R"({"Database":)" + database + R"(,"Revision":")" + revision + "\"}"));
  EXPECT_EQ(saved["Phase"], "catalog");
  EXPECT_FALSE(ErrorOf(Post("/api/database", R"({"Database":)" + database + R"(,"Revision":"stale"})")).empty());
}

TEST_F(ServerTest, AFailedSaveLeavesTheServerRunning) {
  Open();
  Value(Post("/api/compare"));
  EXPECT_EQ(ErrorOf(Post("/api/save", R"({"Choice":"merged"})")), "неразрешенные конфликты");
  // A refused save must not count as the end: Done stays pending and the session still answers,
  // unsaved.
  EXPECT_FALSE(Finished());
  EXPECT_EQ(State()["Saved"], false);
}

TEST_F(ServerTest, ASaveIsAnsweredThenFinishes) {
  Open(kLocal);  // remote as local: nothing conflicts
  Value(Post("/api/compare"));
  auto res = Post("/api/save", R"({"Choice":"merged"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The whole body is compared, so the reply must have been written in full before the server
  // finished.
  EXPECT_EQ(res->body, "{\"Saved\":true}\n");
  // Done becomes ready only after the reply is written, so the client may hold the reply a moment
  // earlier. Polling once with Finished() could fail here by chance.
  EXPECT_EQ(server_->Done().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Both sides made the same change, tea from 10 to 11, so the merged result equals the local
  // file, including its layout.
  EXPECT_EQ(ReadText(options_.Output), kLocal);
  // A saved merge ends with 0, and the second call must give the same code again.
  EXPECT_EQ(server_->Close(), 0);
  EXPECT_EQ(server_->Close(), 0);
}

TEST_F(ServerTest, ACancelIsAnsweredThenFinishesAndTheStateStillAnswers) {
  Open();
  auto res = Post("/api/cancel");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"Cancelled\":true}\n");
  EXPECT_EQ(server_->Done().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Done does not stop the server: until Close it goes on answering reads, while an operation such
  // as compare is refused as finished.
  EXPECT_EQ(State()["CanSave"], false);
  EXPECT_EQ(ErrorOf(Post("/api/compare")), "операция завершена");
  // A cancelled merge ends with 3; the next test shows that the same cancel in the standalone
  // editor ends with 0.
  EXPECT_EQ(server_->Close(), 3);
}

TEST_F(ServerTest, TheStandaloneEditorEndsWithZeroAfterACancel) {
  OpenStandaloneEditor();
  EXPECT_EQ(Value(Post("/api/cancel"))["Cancelled"], true);
  EXPECT_EQ(server_->Done().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(server_->Close(), 0);
}

TEST_F(ServerTest, CloseEndsTheSessionAndStopsServing) {
  Open();
  Socket keptAlive(port_);
  // Nothing asks for the connection to be closed, so under HTTP/1.1 it stays open after the reply.
  ASSERT_TRUE(keptAlive.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n"));
  // Reading up to the end of the page makes sure that the reply is complete and the connection
  // idle when Close is called.
  ASSERT_NE(keptAlive.ReadUntil("</html>\n").find("</html>\n"), std::string::npos);
  // Closing with neither a save nor a cancel gives the same code as a cancelled merge.
  EXPECT_EQ(server_->Close(), 3);
  // Close makes Done ready before it returns, so polling once is enough here.
  EXPECT_TRUE(Finished());
  EXPECT_TRUE(keptAlive.Closed());
  // A Result is false when no HTTP reply came at all; a refusal with an error status would still
  // be true.
  EXPECT_FALSE(Get("/api/state"));
}

}  // namespace
}  // namespace tarnel::ui
