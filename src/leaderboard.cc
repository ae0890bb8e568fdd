#include "leaderboard.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "number_format.h"
#include "text_width.h"

namespace vorn {

namespace {

constexpr size_t kColumns = 5;
using Row = std::array<std::string, kColumns>;

constexpr int32_t kBlue = 4;

// Box characters of one separator line: left end, junction, right end.
struct Rule {
  std::string_view left, junction, right;
};
constexpr Rule kTop = {"┌", "┬", "┐"};
constexpr Rule kMiddle = {"├", "┼", "┤"};
constexpr Rule kBottom = {"└", "┴", "┘"};
constexpr std::string_view kFill = "─";
constexpr std::string_view kBar = "│";

struct CellLine {
  std::string_view text;
  size_t width;
};

// Greater rating first; NaN after every number. A strict weak order, unlike
// the plain > on doubles once NaN is involved.
bool rates_higher(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

// The table is measured whole before any of it is written: a first pass over
// the cells finds the column widths, a second splits and measures each row's
// cells again as it writes them, so that nothing is kept for every cell.
class TableWriter {
 public:
  TableWriter(std::span<const Row> rows, const TableStyle& style) : rows_(rows), style_(style) {
    for (const Row& row : rows) {
      for (size_t column = 0; column < kColumns; ++column) {
        lines_of(row[column], cells_[column]);
        for (const CellLine& line : cells_[column]) {
          widths_[column] = std::max(widths_[column], line.width);
        }
      }
    }
  }

  std::string render() {
    std::string middle = rule(kMiddle);
    out_.reserve((rows_.size() + 1) * 2 * (middle.size() + kColumns * style_.reset.size()));
    out_ += rule(kTop);
    for (size_t row = 0; row < rows_.size(); ++row) {
      if (row > 0) out_ += middle;
      text_lines(rows_[row], row == 0 ? style_.title : std::string_view());
    }
    if (rows_.size() == 1) out_ += middle;  // the title separator alone
    out_ += rule(kBottom);
    return std::move(out_);
  }

 private:
  using Cell = std::vector<CellLine>;

  // The lines of `text` with their widths, in `cell`, which keeps its room.
  static void lines_of(const std::string& text, Cell& cell) {
    cell.clear();
    // Most cells hold a single line.
    if (text.find('\n') == std::string::npos) {
      if (!text.empty()) cell.push_back({text, display_width(text)});
      return;
    }
    for (std::string_view line : split_cell_lines(text))
      cell.push_back({line, display_width(line)});
  }

  std::string rule(const Rule& rule) const {
    std::string line(rule.left);
    for (size_t column = 0; column < kColumns; ++column) {
      for (size_t i = 0; i < widths_[column] + 2; ++i) line += kFill;
      line += column + 1 < kColumns ? rule.junction : rule.right;
    }
    line += '\n';
    return line;
  }

  void text_lines(const Row& row, std::string_view start) {
    size_t height = 1;
    for (size_t column = 0; column < kColumns; ++column) {
      lines_of(row[column], cells_[column]);
      height = std::max(height, cells_[column].size());
    }
    for (size_t k = 0; k < height; ++k) {
      out_ += kBar;
      for (size_t column = 0; column < kColumns; ++column) {
        const Cell& cell = cells_[column];
        CellLine line = k < cell.size() ? cell[k] : CellLine{};
        out_ += ' ';
        out_ += start;
        out_ += line.text;
        out_.append(widths_[column] - line.width, ' ');
        out_ += style_.reset;
        out_ += ' ';
        out_ += kBar;
      }
      out_ += '\n';
    }
  }

  std::span<const Row> rows_;
  const TableStyle& style_;
  std::array<Cell, kColumns> cells_;  // the cells of the row at hand
  std::array<size_t, kColumns> widths_{};
  std::string out_;
};

}  // namespace

TableStyle table_style(const Terminfo& description) {
  TableStyle style;
  if (description.setaf && description.setab && description.colors && *description.colors > kBlue) {
    std::array<int32_t, 1> blue = {kBlue};
    style.title = expand_capability(*description.setaf, blue).value_or("");
  }
  std::array<int32_t, 9> zeros{};
  // sgr0 and op take no parameters: they are sent as stored, but for padding.
  std::optional<std::string> reset = description.sgr0.transform(without_padding);
  if (!reset && description.sgr) reset = expand_capability(*description.sgr, zeros);
  if (!reset) reset = description.op.transform(without_padding);
  style.reset = reset.value_or("");
  return style;
}

std::vector<const Player*> select_top(std::span<const Player> players,
                                      std::optional<uint64_t> count) {
  size_t shown =
      static_cast<size_t>(std::min<uint64_t>(count.value_or(kDefaultTopCount), players.size()));
  // Ties are broken by position, so that equal ratings keep pool order.
  auto better = [](const Player* a, const Player* b) {
    if (rates_higher(a->rating.rating, b->rating.rating)) return true;
    if (rates_higher(b->rating.rating, a->rating.rating)) return false;
    return a < b;
  };
  // The ones shown are picked out by partition, and only they sorted.
  std::vector<const Player*> best;
  best.reserve(players.size());
  for (const Player& player : players) best.push_back(&player);
  auto end = best.begin() + static_cast<ptrdiff_t>(shown);
  std::nth_element(best.begin(), end, best.end(), better);
  std::sort(best.begin(), end, better);
  best.resize(shown);
  return best;
}

std::string render_leaderboard(std::span<const Player* const> rows, const TableStyle& style) {
  std::vector<Row> table = {{"Player ID", "ELO", "Wins", "Losses", "Ties"}};
  for (const Player* player : rows) {
    table.push_back({player->id, format_fixed(player->rating.rating, 1),
                     std::to_string(player->wins), std::to_string(player->losses),
                     std::to_string(player->ties)});
  }
  return TableWriter(table, style).render();
}

}  // namespace vorn
