// Where the engine's host lives now: the engine points a `HostRef` at its host whenever the host
// moves, so the links between its parts (shell, rules, client ports, session) reach it by one
// shared record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace bv_engine::host {
class EngineHost;
}

namespace bv_engine::links {

// Where the engine's host lives now (null until an engine owns it), and the ends of the
// in-process local connection (the rules' connection ids) while no network session keeps them.
struct HostRef {
  host::EngineHost* host = nullptr;
  std::optional<std::uint32_t> local_client;
  std::optional<std::uint32_t> local_server;
};
using HostPtr = std::shared_ptr<HostRef>;

}  // namespace bv_engine::links
