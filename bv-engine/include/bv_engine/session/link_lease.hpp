// The links of a host's network session, lent to their keepers for the guard's lifetime (see
// link_keeper.hpp): the own link to a remote server, and the endpoint of a hosted game's server
// with its remote clients' links. Only work that runs no network step and no menu or console
// action may happen inside: building a scene or a renderer, drawing the game view, presenting a
// frame. Without a session, a link or a server the guard does nothing.
#pragma once

#include <chrono>

namespace bv_engine::session {

class LinkSlot;
class Session;

class LinkLease {
 public:
  // The links of `session` (none: nothing to keep), kept on the session clock counted from
  // `start` (the host's start time). The session must outlive the guard.
  LinkLease(Session* session, std::chrono::steady_clock::time_point start);
  ~LinkLease();
  LinkLease(const LinkLease&) = delete;
  LinkLease& operator=(const LinkLease&) = delete;

 private:
  Session* session_ = nullptr;
  std::chrono::steady_clock::time_point start_;
  LinkSlot* slot_ = nullptr;
};

}  // namespace bv_engine::session
