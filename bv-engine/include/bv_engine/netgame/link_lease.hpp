// The links of a host's network session, lent to their keepers for the guard's lifetime (see
// link_keeper.hpp): the own link to a remote server, and the endpoint of a hosted game's server
// with its remote clients' links. Only work that runs no network step and no menu or console
// action may happen inside: building a scene or a renderer, drawing the game view, presenting a
// frame. Without a session, a link or a server the guard does nothing.
#pragma once

namespace bv_engine::host {
class EngineHost;
}

namespace bv_engine::netgame {

class LinkSlot;

class LinkLease {
 public:
  explicit LinkLease(host::EngineHost& host);
  ~LinkLease();
  LinkLease(const LinkLease&) = delete;
  LinkLease& operator=(const LinkLease&) = delete;

 private:
  host::EngineHost& host_;
  LinkSlot* slot_ = nullptr;
};

}  // namespace bv_engine::netgame
