// The close guard of the standalone rules editor. The editor's page may hold
// rule edits that are not saved yet. Once the page has announced that it
// handles closing itself (ready), the window's close request is handed to the
// page instead of closing the window; the page asks the user and ends the
// session through the server, and the server's end approves the close. Before
// the page is ready there is nothing to lose, and the window closes at once.
//
// Contract:
//   - Both flags start false and only ever become true; a close request is
//     held exactly while ready is set and approved is not.
//   - approve is also the way out when the page cannot answer (its process
//     ended, or asking it failed): a window must always be closable.
//   - Used on the window thread only: the page's announcement, the window's
//     close request and the actions the stop task dispatches all run there.
#pragma once

namespace tarnel::window {

class CloseGuard {
 public:
  void markReady() { ready_ = true; }
  void approve() { approved_ = true; }

  // holds: the close request must wait for the page's answer.
  bool holds() const { return ready_ && !approved_; }

 private:
  bool ready_ = false;
  bool approved_ = false;
};

}  // namespace tarnel::window
