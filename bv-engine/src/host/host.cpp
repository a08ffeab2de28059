/*
 * Builds the engine host by moving in its files, logger, sound and parts.
 */
#include "bv_engine/host/host.hpp"

namespace bv_engine::host {

namespace {

// An absent part is replaced by a plain object of its base role, so code that uses the host's
// parts need not test for null.
template <typename Role, typename Concrete>
Part<Role, Concrete> or_null(Part<Role, Concrete> part) {
  if (part) return part;
  return std::make_unique<Role>();
}

}  // namespace

EngineHost::EngineHost(fs::GameFs files, log::Logger logger, std::unique_ptr<audio::Audio> sound,
                       Parts parts)
    : fs(std::move(files)),
      log(std::move(logger)),
      audio(std::move(sound)),
      net(or_null(std::move(parts.net))),
      client(or_null(std::move(parts.client))),
      server(or_null(std::move(parts.server))),
      shell(or_null(std::move(parts.shell))),
      game(or_null(std::move(parts.game))),
      start(std::chrono::steady_clock::now()) {}

}  // namespace bv_engine::host
