#include "leaderboard.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "number_format.h"
#include "output.h"

namespace {

constexpr size_t kColumns = 5;
using Row = std::array<std::string, kColumns>;

constexpr int32_t kBlue = 4;
constexpr uint64_t kDefaultCount = 5;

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
using Cell = std::vector<CellLine>;

Cell make_cell(const std::string& text) {
  Cell cell;
  for (std::string_view line : split_cell_lines(text)) cell.push_back({line, display_width(line)});
  return cell;
}

// Greater rating first; NaN after every number. A strict weak order, unlike
// the plain > on doubles once NaN is involved.
bool rates_higher(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

class TableWriter {
 public:
  TableWriter(std::span<const Row> rows, const TableStyle& style) : style_(style) {
    for (const Row& row : rows) {
      std::array<Cell, kColumns>& cells = cells_.emplace_back();
      for (size_t column = 0; column < kColumns; ++column) {
        cells[column] = make_cell(row[column]);
        for (const CellLine& line : cells[column]) {
          widths_[column] = std::max(widths_[column], line.width);
        }
      }
    }
  }

  std::string render() {
    rule(kTop);
    for (size_t row = 0; row < cells_.size(); ++row) {
      if (row > 0) rule(kMiddle);
      text_lines(cells_[row], row == 0 ? style_.title : std::string_view());
    }
    if (cells_.size() == 1) rule(kMiddle);  // the title separator alone
    rule(kBottom);
    return std::move(out_);
  }

 private:
  void rule(const Rule& rule) {
    out_ += rule.left;
    for (size_t column = 0; column < kColumns; ++column) {
      for (size_t i = 0; i < widths_[column] + 2; ++i) out_ += kFill;
      out_ += column + 1 < kColumns ? rule.junction : rule.right;
    }
    out_ += '\n';
  }

  void text_lines(const std::array<Cell, kColumns>& cells, std::string_view start) {
    size_t height = 1;
    for (const Cell& cell : cells) height = std::max(height, cell.size());
    for (size_t k = 0; k < height; ++k) {
      out_ += kBar;
      for (size_t column = 0; column < kColumns; ++column) {
        CellLine line = k < cells[column].size() ? cells[column][k] : CellLine{};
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

  const TableStyle& style_;
  std::vector<std::array<Cell, kColumns>> cells_;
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
  std::optional<std::string> reset = description.sgr0;
  if (!reset && description.sgr) reset = expand_capability(*description.sgr, zeros);
  if (!reset) reset = description.op;
  style.reset = reset.value_or("");
  return style;
}

std::vector<const Player*> select_top(std::span<const Player> players,
                                      std::optional<uint64_t> count) {
  std::vector<const Player*> order;
  for (const Player& player : players) order.push_back(&player);
  size_t shown =
      static_cast<size_t>(std::min<uint64_t>(count.value_or(kDefaultCount), order.size()));
  // Ties are broken by position, so the partial sort keeps pool order for
  // equal ratings: only the rows shown are ordered.
  std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(shown), order.end(),
                    [](const Player* a, const Player* b) {
                      if (rates_higher(a->rating.rating, b->rating.rating)) return true;
                      if (rates_higher(b->rating.rating, a->rating.rating)) return false;
                      return a < b;
                    });
  order.resize(shown);
  return order;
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

void EloSystem::print_top(std::optional<uint64_t> count) const {
  std::optional<Terminfo> terminal = stdout_terminal_description();
  TableStyle style = terminal ? table_style(*terminal) : TableStyle{};
  // A failed write (a closed pipe) drops the table; head still succeeds.
  print(render_leaderboard(select_top(players, count), style));
}
