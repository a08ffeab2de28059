/*
 * Breaks a text job of coloured sections into rows and merges them into one galley. lay_out_job
 * splits each section into words, blanks and line feeds, has `line` measure and shape each run,
 * and feeds them in reading order to Builder. Builder holds back the current word until a blank, a
 * line feed or the end shows that it is complete, and only then chooses its row. The finished rows
 * are then aligned, and their glyphs moved into place.
 */
#include "text_job.hpp"

#include <algorithm>
#include <vector>

#include "bv_base/utf8.hpp"

namespace bv_gui {

namespace {

struct Piece {
  Galley galley;
  float x = 0.0f;  // from its row's left edge
};

struct Row {
  std::vector<Piece> pieces;
  float width = 0.0f;  // to the end of its last word
};

// A word not yet placed: its pieces with x from the word's start.
struct Word {
  std::vector<Piece> pieces;
  float width = 0.0f;
};

class Builder {
 public:
  explicit Builder(float wrap) : wrap_(wrap) { rows_.emplace_back(); }

  void add_to_word(Galley g) {
    // The piece starts where the word ends so far. Nothing closes the word at a section's end, so
    // a word in two colours stays together when it wraps.
    word_.pieces.push_back({std::move(g), word_.width});
    word_.width += word_.pieces.back().galley.width;
  }
  void add_space(float width) {
    end_word();
    // Blanks add up, as a run may span sections. They count only once a word follows on the same
    // row, so trailing blanks do not widen it.
    space_ += width;
  }
  void line_feed() {
    end_word();
    rows_.emplace_back();
    space_ = 0.0f;
  }
  std::vector<Row> finish() {
    end_word();
    return std::move(rows_);
  }

 private:
  void end_word() {
    if (word_.pieces.empty()) return;
    Row* row = &rows_.back();
    const bool first_word = row->pieces.empty();
    // Spaces before a row's first word stay only on the first row (leading blanks of the text).
    if (!first_word && row->width + space_ + word_.width > wrap_) {
      rows_.emplace_back();
      row = &rows_.back();
      space_ = 0.0f;
    } else if (first_word && rows_.size() > 1) {
      space_ = 0.0f;
    }
    const float start = row->width + space_;
    for (Piece& p : word_.pieces) row->pieces.push_back({std::move(p.galley), start + p.x});
    row->width = start + word_.width;
    word_ = {};
    space_ = 0.0f;
  }

  float wrap_;
  std::vector<Row> rows_;
  Word word_;
  float space_ = 0.0f;
};

}  // namespace

Galley lay_out_job(const LayoutJob& job, const std::function<Galley(std::string_view, Color32)>& line) {
  // Laying out an empty string supplies the row height, baseline and texture, even for a job
  // without text.
  const Galley empty = line("", job.sections.empty() ? Color32{} : job.sections.front().color);
  // A width of zero or less becomes 0, so each further word with any width starts a new row.
  Builder rows(job.wrap_width > 0.0f ? job.wrap_width : 0.0f);
  for (const TextSection& section : job.sections) {
    const std::string_view text = section.text;
    std::size_t pos = 0;
    while (pos < text.size()) {
      // One run of word characters, of blanks, or a line feed.
      std::size_t start = pos;
      const char32_t cp = bv_base::utf8::next_char(text, pos);
      if (cp == U'\n') {
        rows.line_feed();
        continue;
      }
      const bool blank = bv_base::utf8::is_white_space(cp);
      std::size_t end = pos;
      while (end < text.size()) {
        std::size_t next = end;
        // Reads ahead with a copy of the position, so the character that ends the run is left for
        // the next round.
        const char32_t c = bv_base::utf8::next_char(text, next);
        if (c == U'\n' || bv_base::utf8::is_white_space(c) != blank) break;
        end = next;
      }
      pos = end;
      Galley g = line(text.substr(start, end - start), section.color);
      if (blank) {
        rows.add_space(g.width);
      } else {
        rows.add_to_word(std::move(g));
      }
    }
  }
  const std::vector<Row> laid = rows.finish();

  Galley out;
  out.shape.texture = empty.shape.texture;
  out.baseline = empty.baseline;
  for (const Row& row : laid) out.width = std::max(out.width, row.width);
  const float row_height = empty.height;
  // Builder starts with one row, so an empty job is still one row high.
  out.height = row_height * static_cast<float>(laid.size());
  for (std::size_t r = 0; r < laid.size(); ++r) {
    // Rows are centred on the widest row, not on the wrap width: with a widest of 100, a row of 60
    // moves right by 20.
    const float dx = job.center_rows ? (out.width - laid[r].width) / 2.0f : 0.0f;
    const Vec2 offset{dx, row_height * static_cast<float>(r)};
    for (const Piece& p : laid[r].pieces) {
      for (GlyphQuad q : p.galley.shape.glyphs) {
        q.rect = Rect::from_min_size(q.rect.min + offset + Vec2{p.x, 0.0f}, q.rect.size());
        out.shape.glyphs.push_back(q);
      }
    }
  }
  return out;
}

}  // namespace bv_gui
