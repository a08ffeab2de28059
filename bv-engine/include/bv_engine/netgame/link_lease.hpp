// The own link of a host's network session to a remote server, lent to its keeper for the
// guard's lifetime (see link_keeper.hpp). Only work that runs no network step and no menu or
// console action may happen inside: building a scene or a renderer, drawing the game view.
// Without a session or a link the guard does nothing.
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
