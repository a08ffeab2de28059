// The first-run setup page: asks for the folder of an installed Brimvale, shows the running
// import and then its report. It holds no import logic: the launcher's setup flow owns one
// SetupState, calls ui every GUI pass, acts on the SetupAction it answers and writes what came
// of it (the folder picked, an error, the progress, the report) back into the state's fields.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_gui/context.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::setup {

// The running import's latest progress, copied in by the flow.
struct SetupProgress {
  std::string phase;  // the importer's phase, "Preparing"
  std::string label;  // the item being worked on, may be empty
  std::size_t done = 0;
  std::size_t total = 0;
  friend bool operator==(const SetupProgress&, const SetupProgress&) = default;
};

// An ended import's report. A line that begins with a blank is an entry under the heading
// line before it.
struct SetupReport {
  std::string summary;
  std::vector<std::string> lines;
  std::string log;  // the import log's path; empty when none was written
  bool ok = false;  // the import succeeded and its data can be used
  friend bool operator==(const SetupReport&, const SetupReport&) = default;
};

// A request to the setup flow.
struct SetupAction {
  enum class Kind : std::uint8_t { Browse, Import, Cancel, Back, Quit, OpenLog, Continue };
  Kind kind = Kind::Browse;
  std::string folder;  // Import only: the folder field's text, trimmed
  friend bool operator==(const SetupAction&, const SetupAction&) = default;
};
const char* name(SetupAction::Kind kind) noexcept;

class SetupState {
 public:
  // The Locate page of a first run (reimport false) or of a new import of existing data.
  static SetupState make(bool reimport);

  // One frame over the whole window: installs the menu fonts first when they are missing (that
  // frame draws nothing and answers nothing); otherwise the phase of the state (Importing
  // while `progress` is set, else Report while `report` is set, else Locate) with its keys.
  // A button clicked this frame wins over a key.
  std::optional<SetupAction> ui(bv_gui::Context& ctx);

  MenuState menu = MenuState::at(Screen::PlayerSelect);  // hover and sound bookkeeping only
  std::string path;      // the folder field
  std::string data_dir;  // where the converted data is kept, for the privacy note
  std::optional<std::string> error;
  std::optional<std::string> notice;
  std::optional<SetupProgress> progress;
  std::optional<SetupReport> report;
  bool reimport = false;
  bool can_browse = true;  // a native folder dialog can be shown
  bool choosing = false;   // the folder dialog is open
  bool cancelling = false;
};

// The three numbered steps of the folder help, shared with the Options screen's Game data tab.
inline constexpr std::array<const char*, 3> kFolderSteps{
    "You need Brimvale for Windows, installed.",
    "On Linux or macOS, install it with Wine (wine Setup.exe, or whatever the installer is called).",
    "Choose the folder that contains the \"game\" folder, not the installer.",
};

// The help panel of the Locate page ("Which folder?") in `rect`.
void what_to_choose(gfx::Gfx& g, const gfx::Rect& rect);

// The two example install paths from height y in `area`, keys indented by `indent`; a row
// that no longer fits (22 points) is left out with the rows after it. Returns the height
// reached.
float examples(gfx::Gfx& g, const gfx::Rect& area, float y, float indent);

// The folder text as the field shows it: whole when it fits `max_width` at size 30, else "..."
// and the longest tail that fits, else "..." alone.
std::string field_text(gfx::Gfx& g, std::string_view text, float max_width);

}  // namespace bv_menu::screens::setup
