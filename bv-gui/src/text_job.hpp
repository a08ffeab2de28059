// Layout jobs over a one-line layout: the wrapping and alignment of Context::layout_job.
#pragma once

#include <functional>
#include <string_view>

#include "bv_gui/text.hpp"

namespace bv_gui {

// Lays the job out with `line`, which lays one line of text out in the job's font and the
// given colour. Words (runs without white space, across sections) are laid out one piece per
// section, so kerning does not reach across a space or a change of colour.
Galley lay_out_job(const LayoutJob& job, const std::function<Galley(std::string_view, Color32)>& line);

}  // namespace bv_gui
