/*
 * Records drawing calls as DrawOps on the current page instead of rendering anything. Ops are
 * appended in call order, so a later one lies over an earlier one when the list is replayed. The
 * kinds share their fields: w and h are the size of a rectangle but a signed offset for a line.
 */
#include "lib/pdf/canvas.h"

namespace harvella::pdf {

void Canvas::text(double x, double baseline, std::string_view s, Font font, double size, Rgb color,
                  Align align) {
  if (s.empty()) return;
  // Alignment is settled here, so the op stores a left edge: a text 40 wide placed at 547 is
  // stored at 507 when aligned right and at 527 when centred.
  if (align != Align::Left) {
    const double w = textWidth(s, font, size);
    x -= align == Align::Right ? w : w / 2;
  }
  DrawOp op{.kind = DrawOp::Kind::Text,
            .x = x,
            .y = baseline,
            .color = color,
            .font = font,
            .size = size};
  op.text = std::string(s);
  page().ops.push_back(std::move(op));
}

void Canvas::lines(double x, double baseline, const std::vector<std::string>& texts, Font font,
                   double size, Rgb color, double leading, Align align) {
  for (const auto& t : texts) {
    // An empty string draws nothing, but the baseline still moves on, which keeps blank lines
    // blank.
    text(x, baseline, t, font, size, color, align);
    baseline += leading;
  }
}

// The offset turns negative when the second point lies left of or above the first.
void Canvas::line(double x1, double y1, double x2, double y2, Rgb color, double width) {
  page().ops.push_back({.kind = DrawOp::Kind::Line,
                        .x = x1,
                        .y = y1,
                        .w = x2 - x1,
                        .h = y2 - y1,
                        .lineWidth = width,
                        .color = color});
}

void Canvas::fillRect(double x, double y, double w, double h, Rgb color) {
  page().ops.push_back(
      {.kind = DrawOp::Kind::FillRect, .x = x, .y = y, .w = w, .h = h, .color = color});
}

void Canvas::strokeRoundRect(double x, double y, double w, double h, double radius, Rgb color,
                             double width) {
  page().ops.push_back({.kind = DrawOp::Kind::StrokeRoundRect,
                        .x = x,
                        .y = y,
                        .w = w,
                        .h = h,
                        .radius = radius,
                        .lineWidth = width,
                        .color = color});
}

void Canvas::logo(double x, double y, double size) {
  page().ops.push_back({.kind = DrawOp::Kind::Image, .x = x, .y = y, .w = size, .h = size});
  // Set together with the op, because the writer goes by this flag to embed the image.
  drawing_.usesLogo = true;
}

// Marks an area without drawing in it; the visible text needs its own call to text.
void Canvas::link(double x, double y, double w, double h, std::string url) {
  DrawOp op{.kind = DrawOp::Kind::Link, .x = x, .y = y, .w = w, .h = h};
  op.text = std::move(url);
  page().ops.push_back(std::move(op));
}

void Canvas::arrow(double x1, double x2, double y, Rgb color) {
  page().ops.push_back({.kind = DrawOp::Kind::Arrow,
                        .x = x1,
                        .y = y,
                        .w = x2 - x1,
                        .lineWidth = 0.8,
                        .color = color});
}

}  // namespace harvella::pdf
