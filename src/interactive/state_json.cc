// The JSON form of the State the page receives after every operation.
#include "interactive/session.h"
#include "merge/conflict.h"
#include "rules/json.h"

namespace tarnel::interactive {

namespace {

// Unset paths are sent as empty strings, not left out, so the page finds the same seven keys in
// every mode.
base::Json optionsJSON(const interactive::Options& o) {
  base::Json j = base::Json::object();
  j["Mode"] = o.Mode;
  j["Rules"] = o.Rules;
  j["UserRules"] = o.UserRules;
  j["Base"] = o.Base;
  j["Local"] = o.Local;
  j["Remote"] = o.Remote;
  j["Output"] = o.Output;
  return j;
}

base::Json conflictsJSON(const std::vector<merge::Conflict>& conflicts) {
  if (conflicts.empty()) return nullptr;
  base::Json j = base::Json::array();
  for (const merge::Conflict& c : conflicts) j.push_back(merge::ToJSON(c));
  return j;
}

}  // namespace

base::Json ToJSON(const State& s) {
  base::Json j = base::Json::object();
  if (s.Database) j["Database"] = rules::ToJSON(*s.Database);
  j["Options"] = optionsJSON(s.Options);
  j["Root"] = s.Root;
  j["Report"] = s.Report ? prepare::ToJSON(*s.Report) : base::Json(nullptr);
  j["Revision"] = s.Revision;
  j["Phase"] = s.Phase;
  j["Conflicts"] = conflictsJSON(s.Conflicts);
  j["CanSave"] = s.CanSave;
  j["CanUndo"] = s.CanUndo;
  j["Saved"] = s.Saved;
  j["Changes"] = s.Changes;
  j["Decisions"] = s.Decisions;
  // Only a comparison merged by lines says so; every other state keeps its
  // usual keys.
  if (s.AsText) j["AsText"] = true;
  if (s.CanRedo) j["CanRedo"] = true;
  return j;
}

}  // namespace tarnel::interactive
