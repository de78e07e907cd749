/*
 * Writes a conflict out as the JSON the user receives, and recognises move conflicts by how their
 * reason text begins.
 */
#include "merge/conflict.h"

namespace tarnel::merge {

base::Json ToJSON(const Conflict& c) {
  base::Json j = base::Json::object();
  j["Path"] = c.Path;
  j["Reason"] = c.Reason;
  j["TargetID"] = c.TargetID;
  if (!c.RelatedIDs.empty()) j["RelatedIDs"] = c.RelatedIDs;
  return j;
}

bool IsMoveReason(const Conflict& c) { return c.Reason.starts_with(reason::kMoveMark); }

}  // namespace tarnel::merge
