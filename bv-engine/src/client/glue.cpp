#include "bv_engine/client/glue.hpp"

#include "bv_engine/client/connection.hpp"

namespace bv_engine::client {

void Client::advance(host::EngineHost& h, std::uint64_t now) {
  host = &h;
  state.advance(now);
}

void Client::animate(host::EngineHost& h, std::uint32_t ms) {
  host = &h;
  state.animate(ms);
}

void Client::lighting_progress(host::EngineHost& h) {
  host = &h;
  connection::update_lighting_progress(*this);
}

void Client::disconnect(host::EngineHost& h) {
  host = &h;
  connection::disconnect(*this);
}

}  // namespace bv_engine::client
