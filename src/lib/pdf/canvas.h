// A drawing as a list of operations per page, made by the pure layouts and
// handed to the PDF writer (services/pdf_writer), which only replays it.
//
// Coordinates are points from the top-left corner of the page, y growing
// downwards; a text's y is its baseline. Texts are WinAnsi (lib/pdf/text.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/pdf/brand.h"
#include "lib/pdf/text.h"

namespace harvella::pdf {

struct DrawOp {
  enum class Kind { Text, Line, FillRect, StrokeRoundRect, Image, Link, Arrow };
  Kind kind = Kind::Text;
  double x = 0, y = 0, w = 0, h = 0;  // Line: from (x, y) to (x + w, y + h)
  double radius = 0;
  double lineWidth = 0.5;
  Rgb color{};
  Font font = Font::Regular;
  double size = 0;
  std::string text{};  // Text: the WinAnsi text; Link: the address
};

struct PageOps {
  double width = 0;
  double height = 0;
  std::vector<DrawOp> ops;
};

struct Drawing {
  std::vector<PageOps> pages;
  // Whether an Image op refers to the logo (the writer embeds it once).
  bool usesLogo = false;
};

// A4 in points.
inline constexpr double kA4Short = 595.28;
inline constexpr double kA4Long = 841.89;

enum class Align { Left, Center, Right };

class Canvas {
 public:
  Canvas(double width, double height) : width_(width), height_(height) { newPage(); }

  void newPage() { drawing_.pages.push_back({width_, height_, {}}); }
  size_t pageCount() const { return drawing_.pages.size(); }
  // Draws on page `i` (0-based) from now on; footers go back over every page.
  void onPage(size_t i) { current_ = i; }
  void onLastPage() { current_ = drawing_.pages.size() - 1; }
  double width() const { return width_; }
  double height() const { return height_; }

  // `x` is the left edge, the centre or the right edge by `align`.
  void text(double x, double baseline, std::string_view winAnsi, Font font, double size, Rgb color,
            Align align = Align::Left);
  // Lines of text one beneath the other, `leading` apart from `baseline` on.
  void lines(double x, double baseline, const std::vector<std::string>& texts, Font font,
             double size, Rgb color, double leading, Align align = Align::Left);
  void line(double x1, double y1, double x2, double y2, Rgb color, double width = 0.5);
  void fillRect(double x, double y, double w, double h, Rgb color);
  void strokeRoundRect(double x, double y, double w, double h, double radius, Rgb color,
                       double width = 0.8);
  void logo(double x, double y, double size);
  void link(double x, double y, double w, double h, std::string url);
  // A thin arrow from (x1, y) to (x2, y) with its head at x2.
  void arrow(double x1, double x2, double y, Rgb color);

  Drawing take() { return std::move(drawing_); }

 private:
  PageOps& page() {
    if (current_ >= drawing_.pages.size()) current_ = drawing_.pages.size() - 1;
    return drawing_.pages[current_];
  }
  double width_;
  double height_;
  Drawing drawing_;
  size_t current_ = static_cast<size_t>(-1);
};

}  // namespace harvella::pdf
