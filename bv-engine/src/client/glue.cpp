/*
 * Thin forwarding members of Client: time steps go to its state, lighting progress and
 * disconnecting to the connection functions.
 */
#include "bv_engine/client/glue.hpp"

#include "bv_engine/client/connection.hpp"

namespace bv_engine::client {

void Client::advance(std::uint64_t now) { state.advance(now); }

void Client::animate(std::uint32_t ms) { state.animate(ms); }

void Client::lighting_progress() { connection::update_lighting_progress(*this); }

void Client::disconnect() { connection::disconnect(*this); }

}  // namespace bv_engine::client
