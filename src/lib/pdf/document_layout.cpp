/*
 * Flows a document model down A4 portrait pages and returns the finished drawing. One cursor, y_,
 * holds the top of the next block: the header sets it, then the section overload for each variant
 * type draws from it and advances it, breaking pages between rows or lines. Signatures follow the
 * sections, and footers go back over the pages once their number is known. Text from the model is
 * converted to WinAnsi before it is measured or drawn.
 */
#include "lib/pdf/document_layout.h"

#include <algorithm>

namespace harvella::pdf {

namespace {

constexpr double kLeft = 48;
constexpr double kTop = 48;
// The strip kept free below the content. The footers draw inside it, so this height and their
// offset of 22 belong together.
constexpr double kBottom = 60;
constexpr double kWidth = kA4Short - 2 * kLeft;
constexpr double kRight = kLeft + kWidth;
constexpr std::string_view kDash = "\x97";  // "—" in WinAnsi

// Text of nothing but spaces becomes the dash too; the test runs on the converted text.
std::string orDash(const std::string& utf8) {
  std::string s = toWinAnsi(utf8);
  return s.find_first_not_of(' ') == std::string::npos ? std::string(kDash) : s;
}

// A table cell's lines: the whole text when it fits, else broken first
// where a quantity's parts meet ("5 Box" / "(200 Pcs)" / "+40"), then
// between words.
std::vector<std::string> cellLines(const std::string& text, double width, double size) {
  if (textWidth(text, Font::Regular, size) <= width) return {text};
  std::vector<std::string> parts;
  size_t start = 0;
  // In "5 Box (200 Pcs) +40" the breaks fall at indices 6 and 16, giving "5 Box", "(200 Pcs)" and
  // "+40" without the spaces between. A sign counts only right after ") ", so "A - B" is not split
  // here.
  for (size_t i = 1; i < text.size(); ++i) {
    const bool before =
        text[i - 1] == ' ' &&
        (text[i] == '(' || ((text[i] == '+' || text[i] == '-') && i > 1 && text[i - 2] == ')'));
    if (!before) continue;
    parts.push_back(text.substr(start, i - 1 - start));
    start = i;
  }
  parts.push_back(text.substr(start));
  std::vector<std::string> lines;
  for (const auto& p : parts)
    for (auto& l : wrapText(p, width, Font::Regular, size)) lines.push_back(std::move(l));
  return lines;
}

// One layout of one document. run is for a single call, since take moves the pages out of the
// canvas.
class DocumentLayout {
 public:
  DocumentLayout(const DocumentModel& doc, bool withLogo)
      : doc_(doc), logo_(withLogo), c_(kA4Short, kA4Long) {}

  Drawing run() {
    c_.onLastPage();
    // Comes first because it sets y_ from the height the title and subtitle took.
    header();
    for (const auto& s : doc_.sections) std::visit([this](const auto& v) { section(v); }, s);
    signatures();
    footers();
    return c_.take();
  }

 private:
  double limit() const { return c_.height() - kBottom; }
  // The most lines a table row holds: a page below the repeated header.
  size_t maxRowLines() const { return static_cast<size_t>((limit() - kTop - 18 - 11) / 11); }
  double room() const { return limit() - y_; }

  void newPage() {
    c_.newPage();
    c_.onLastPage();
    y_ = kTop;
  }
  // Breaks the page when h no longer fits. At the top of a page it does nothing, so a block taller
  // than a page is drawn where it is instead of leaving a blank page behind.
  void ensure(double h) {
    if (y_ + h > limit() && y_ > kTop + 1) newPage();
  }

  void header() {
    const double top = kTop;
    double textX = kLeft;
    if (logo_) {
      c_.logo(kLeft, top, 22);
      textX += 22 + 8;
    }
    c_.text(textX, top + 9, toWinAnsi(brand::kName), Font::Bold, 10.5, brand::kInk);
    c_.text(textX, top + 19, upperWinAnsi(toWinAnsi(brand::kTagline)), Font::Regular, 6.8,
            brand::kMuted);
    c_.text(kRight, top + 9, letterSpaced(toWinAnsi(doc_.modeTag)), Font::Bold, 6.8,
            brand::kBordeaux, Align::Right);
    c_.text(kRight, top + 19, toWinAnsi(doc_.reference), Font::Regular, 9, brand::kText,
            Align::Right);
    c_.line(kLeft, top + 28, kRight, top + 28, brand::kLine, 0.5);

    // The title leaves room for the status pill on its right.
    const std::string status = upperWinAnsi(toWinAnsi(doc_.status));
    // 18 is the padding, 9 on either side. A status 52 wide gives a pill of 70 and a title width
    // of 499.28 - 82 = 417.28.
    const double pillW = status.empty() ? 0 : textWidth(status, Font::Bold, 7.5) + 18;
    const double titleW = kWidth - (pillW > 0 ? pillW + 12 : 0);
    const auto titleLines = wrapText(toWinAnsi(doc_.title), titleW, Font::Bold, 22);
    double y = top + 28 + 30;
    for (const auto& l : titleLines) {
      c_.text(kLeft, y, l, Font::Bold, 22, brand::kInk);
      y += 25;
    }
    if (pillW > 0) {
      const double pillY = top + 28 + 12;
      c_.strokeRoundRect(kRight - pillW, pillY, pillW, 18, 9, brand::kBordeaux, 0.8);
      c_.text(kRight - pillW / 2, pillY + 12.2, status, Font::Bold, 7.5, brand::kBordeaux,
              Align::Center);
    }
    // The loop ended 25 past the last title baseline; taking back 10 puts the subtitle 15 below
    // that baseline. A title of one line goes 106, 131, 121.
    y -= 25 - 15;
    for (const auto& l : wrapText(toWinAnsi(doc_.subtitle), titleW, Font::Regular, 9.5)) {
      c_.text(kLeft, y, l, Font::Regular, 9.5, brand::kMuted);
      y += 12;
    }
    y_ = y + 12;
  }

  // keepWith is the height of what must follow on the same page, so that a title is not left alone
  // at the foot.
  void sectionTitle(const std::string& label, double keepWith) {
    ensure(18 + keepWith);
    c_.text(kLeft, y_ + 8, letterSpaced(toWinAnsi(label)), Font::Bold, 8, brand::kMuted);
    y_ += 18;
  }

  // --- sections --------------------------------------------------------------

  void section(const InfoGrid& g) {
    const double colW = kWidth / 3;
    // Three fields to a row, the last row possibly shorter. Values are wrapped first because the
    // tallest sets the height: two lines give 8 + 13 + 12 + 10 = 43. The row then moves to the
    // next page as a whole.
    for (size_t i = 0; i < g.fields.size(); i += 3) {
      std::vector<std::vector<std::string>> values;
      size_t tallest = 1;
      for (size_t k = i; k < std::min(i + 3, g.fields.size()); ++k) {
        values.push_back(wrapText(orDash(g.fields[k].second), colW - 12, Font::Regular, 9.5));
        tallest = std::max(tallest, values.back().size());
      }
      const double h = 8 + 13 + (tallest - 1) * 12 + 10;
      ensure(h);
      for (size_t k = i; k < std::min(i + 3, g.fields.size()); ++k) {
        const double x = kLeft + (k - i) * colW;
        c_.text(x, y_ + 7,
                fitText(upperWinAnsi(toWinAnsi(g.fields[k].first)), colW - 12, Font::Regular, 6.8),
                Font::Regular, 6.8, brand::kMuted);
        c_.lines(x, y_ + 7 + 13, values[k - i], Font::Regular, 9.5, brand::kText, 12);
      }
      y_ += h;
    }
    y_ += 6;
  }

  void section(const Activity& a) {
    std::vector<const ActivityEntry*> shown;
    // An entry with nothing but a label is left out; if none remains, the title is not drawn
    // either.
    for (const auto& e : a.entries)
      if (!e.who.empty() || !e.when.empty() || !e.what.empty()) shown.push_back(&e);
    if (shown.empty()) return;
    sectionTitle("Activity", 30);
    for (const auto* e : shown) {
      const auto what = e->what.empty()
                            ? std::vector<std::string>{}
                            : wrapText(toWinAnsi(e->what), kWidth - 12, Font::Regular, 9);
      const double h = 14 + what.size() * 11.5 + 8;
      ensure(h);
      const std::string label = upperWinAnsi(toWinAnsi(e->label));
      c_.text(kLeft, y_ + 9, label, Font::Bold, 7.5, brand::kInk);
      const std::string right = orDash(e->who) + "    " + orDash(e->when);
      const double labelW = textWidth(label, Font::Bold, 7.5) + 16;
      c_.text(kRight, y_ + 9, fitText(right, kWidth - labelW, Font::Regular, 8.5), Font::Regular,
              8.5, brand::kMuted, Align::Right);
      c_.lines(kLeft + 12, y_ + 9 + 12.5, what, Font::Regular, 9, brand::kText, 11.5);
      y_ += h;
      // y_ is already past the entry, so the rule lands in the 8 points of padding at its end.
      c_.line(kLeft, y_ - 4, kRight, y_ - 4, brand::kSoftLine, 0.5);
    }
    y_ += 8;
  }

  void section(const Revisions& r) {
    if (r.blocks.empty()) return;
    sectionTitle("Revisions", 40);
    for (const auto& b : r.blocks) {
      const auto summary = b.summary.empty()
                               ? std::vector<std::string>{}
                               : wrapText(toWinAnsi(b.summary), kWidth, Font::Bold, 9);
      const auto reason = b.reason.empty() ? std::vector<std::string>{}
                                           : wrapText(toWinAnsi("Reason: " + b.reason), kWidth - 12,
                                                      Font::Italic, 8.5);
      // Reserves room for the heading, the summary and up to two item lines. A longer block can
      // break later, since the lines and the reason ask for room one at a time.
      ensure(14 + summary.size() * 11.5 + std::min<size_t>(b.lines.size(), 2) * 12);
      const std::string stage = upperWinAnsi(toWinAnsi(b.stage));
      c_.text(kLeft, y_ + 9, stage, Font::Bold, 7.5, brand::kInk);
      c_.text(kRight, y_ + 9,
              fitText(toWinAnsi(b.right), kWidth - textWidth(stage, Font::Bold, 7.5) - 16,
                      Font::Regular, 8),
              Font::Regular, 8, brand::kMuted, Align::Right);
      y_ += 14;
      for (const auto& l : summary) {
        y_ += 11.5;
        c_.text(kLeft, y_ - 2, l, Font::Bold, 9, brand::kText);
      }
      y_ += 3;
      for (const auto& l : b.lines) {
        ensure(12);
        const std::string tag = toWinAnsi(l.tag);
        const std::string right = toWinAnsi(l.right);
        const double rightW = textWidth(right, Font::Regular, 8.5);
        c_.text(kLeft + 6, y_ + 9, "\x95", Font::Regular, 8.5, brand::kMuted);
        c_.text(kLeft + 16, y_ + 9, tag, Font::Bold, 8.5, brand::kBordeaux);
        // Names line up 48 points after the start of the tag; a tag wider than 40 pushes its own
        // name further, so one of 50 gives 58.
        const double nameX = kLeft + 16 + std::max(48.0, textWidth(tag, Font::Bold, 8.5) + 8);
        c_.text(nameX, y_ + 9,
                fitText(toWinAnsi(l.name), kRight - rightW - 12 - nameX, Font::Regular, 8.5),
                Font::Regular, 8.5, brand::kText);
        c_.text(kRight, y_ + 9, right, Font::Regular, 8.5, brand::kText, Align::Right);
        y_ += 12;
      }
      for (const auto& l : reason) {
        ensure(12);
        c_.text(kLeft + 6, y_ + 9, l, Font::Italic, 8.5, brand::kMuted);
        y_ += 12;
      }
      y_ += 6;
      c_.line(kLeft, y_, kRight, y_, brand::kSoftLine, 0.5);
      y_ += 8;
    }
    y_ += 4;
  }

  struct Geometry {
    std::vector<double> x, w;
  };
  // Shares kWidth by weight: 1, 3 and 1 give about 99.9, 299.6 and 99.9. A weight of 0 or less
  // gets no width, and if none is positive the widths are 0, which avoids dividing by zero.
  Geometry columns(const ItemTable& t) const {
    double total = 0;
    for (const auto& c : t.columns) total += c.weight > 0 ? c.weight : 0;
    Geometry g;
    double x = kLeft;
    for (const auto& c : t.columns) {
      const double w = total > 0 ? kWidth * (c.weight > 0 ? c.weight : 0) / total : 0;
      g.x.push_back(x);
      g.w.push_back(w);
      x += w;
    }
    return g;
  }

  // The x that Canvas::text expects for the alignment, with the edges inset by 3. A column at 48
  // that is 100 wide gives 51 for left, 98 for centre and 145 for right.
  static double cellX(const Geometry& g, size_t i, Align a) {
    switch (a) {
      case Align::Right:
        return g.x[i] + g.w[i] - 3;
      case Align::Center:
        return g.x[i] + g.w[i] / 2;
      default:
        return g.x[i] + 3;
    }
  }

  // Drawn again after a page break inside a table. maxRowLines counts on its height of 18.
  void tableHeader(const ItemTable& t, const Geometry& g) {
    c_.line(kLeft, y_, kRight, y_, brand::kLine, 0.8);
    for (size_t i = 0; i < t.columns.size(); ++i)
      c_.text(cellX(g, i, t.columns[i].align), y_ + 12,
              fitText(upperWinAnsi(toWinAnsi(t.columns[i].label)), g.w[i] - 4, Font::Bold, 7),
              Font::Bold, 7, brand::kMuted, t.columns[i].align);
    y_ += 18;
    c_.line(kLeft, y_, kRight, y_, brand::kLine, 0.5);
  }

  void section(const ItemTable& t) {
    const Geometry g = columns(t);
    sectionTitle(t.title, 18 + 22);
    tableHeader(t, g);
    for (const auto& row : t.rows) {
      std::vector<std::vector<std::string>> cells;
      size_t lines = 1;
      std::vector<double> sizes;
      for (size_t i = 0; i < t.columns.size(); ++i) {
        // A row shorter than the columns is filled up with dashes; cells beyond the last column
        // are not drawn.
        const std::string text = i < row.size() ? orDash(row[i]) : std::string(kDash);
        const double room = std::max(4.0, g.w[i] - 6);
        // A single word (a line number, a code) is set smaller rather than
        // broken when a little smaller fits.
        double size = 9;
        // Steps from 9 down to 7 by halves. A word too wide even at 7 stays at 7 and is left to
        // cellLines to break.
        if (text.find(' ') == std::string::npos)
          while (size > 7 && textWidth(text, Font::Regular, size) > room) size -= 0.5;
        sizes.push_back(size);
        cells.push_back(cellLines(text, room, size));
        // A row never runs past a page: what would is cut.
        keepLines(cells.back(), maxRowLines(), room, Font::Regular, size);
        lines = std::max(lines, cells.back().size());
      }
      const double h = std::max(22.0, lines * 11.0 + 11);
      // Tested here rather than through ensure, which would not repeat the header. The longest
      // row, 64 lines, is 715 high; below a repeated header it ends at 781, within the limit of
      // 781.89.
      if (y_ + h > limit()) {
        newPage();
        tableHeader(t, g);
      }
      for (size_t i = 0; i < cells.size(); ++i)
        c_.lines(cellX(g, i, t.columns[i].align), y_ + 14.5, cells[i], Font::Regular, sizes[i],
                 brand::kText, 11, t.columns[i].align);
      y_ += h;
      c_.line(kLeft, y_, kRight, y_, brand::kSoftLine, 0.5);
    }
    y_ += 14;
  }

  void section(const NotesBox& n) {
    if (n.text.find_first_not_of(" \n") == std::string::npos) return;
    const auto lines = wrapText(toWinAnsi(n.text), kWidth - 20, Font::Regular, 9);
    sectionTitle(n.title, 30);
    size_t i = 0;
    // A long note becomes one box per page, with i counting the lines already placed.
    while (i < lines.size()) {
      if (room() < 30) newPage();
      // At least 1, so that the loop moves on. A room of 100 gives 84 / 11.5, so 7 lines, in a box
      // 94.5 high.
      const size_t fit = std::max<size_t>(1, static_cast<size_t>((room() - 16) / 11.5));
      const size_t n2 = std::min(fit, lines.size() - i);
      const double h = n2 * 11.5 + 14;
      // Filled before the text, which it would otherwise cover.
      c_.fillRect(kLeft, y_, kWidth, h, brand::kIvory);
      double ly = y_ + 15;
      for (size_t k = 0; k < n2; ++k) {
        c_.text(kLeft + 10, ly, lines[i + k], Font::Regular, 9, brand::kText);
        ly += 11.5;
      }
      i += n2;
      y_ += h;
    }
    y_ += 14;
  }

  void section(const Attachments& a) {
    std::vector<const std::pair<std::string, std::string>*> shown;
    for (const auto& e : a.entries)
      if (!e.second.empty()) shown.push_back(&e);
    if (shown.empty()) return;
    sectionTitle("Attachments", 14);
    for (const auto* e : shown) {
      ensure(14);
      const std::string label = toWinAnsi(e->first + ":");
      c_.text(kLeft, y_ + 9, label, Font::Bold, 8.5, brand::kText);
      const double x = kLeft + textWidth(label, Font::Bold, 8.5) + 6;
      // The address as it was stored, shortened for the line only.
      const std::string shown2 = fitText(toWinAnsi(e->second), kRight - x, Font::Regular, 8.5);
      // Linked only when a reader of the file can open it: a web address.
      const std::string lower = upperWinAnsi(e->second.substr(0, 8));
      const bool web = lower.starts_with("HTTPS://") || lower.starts_with("HTTP://");
      c_.text(x, y_ + 9, shown2, Font::Regular, 8.5, web ? brand::kBordeaux : brand::kText);
      // The area covers the shortened text, while the target is the full address.
      if (web) c_.link(x, y_ + 1, textWidth(shown2, Font::Regular, 8.5), 11, e->second);
      y_ += 14;
    }
    y_ += 10;
  }

  void section(const Paragraph& p) {
    const auto lines = wrapText(toWinAnsi(p.text), kWidth, Font::Regular, 9.5);
    sectionTitle(p.title, 14);
    for (const auto& l : lines) {
      ensure(12.5);
      c_.text(kLeft, y_ + 9, l, Font::Regular, 9.5, brand::kText);
      y_ += 12.5;
    }
    y_ += 12;
  }

  void section(const RouteLine& r) {
    ensure(44);
    const double mid = kLeft + kWidth / 2;
    // Keeping 36 free on either side of the middle clears the arrow, which reaches 20 each way.
    const double half = kWidth / 2 - 36;
    c_.text(kLeft, y_ + 8, letterSpaced("From Branch"), Font::Regular, 6.8, brand::kMuted);
    c_.text(mid + 36, y_ + 8, letterSpaced("To Branch"), Font::Regular, 6.8, brand::kMuted);
    c_.text(kLeft, y_ + 26, fitText(orDash(r.from), half, Font::Bold, 13), Font::Bold, 13,
            brand::kInk);
    c_.text(mid + 36, y_ + 26, fitText(orDash(r.to), half, Font::Bold, 13), Font::Bold, 13,
            brand::kInk);
    c_.arrow(mid - 20, mid + 20, y_ + 21, brand::kBordeaux);
    y_ += 44;
  }

  void signatures() {
    if (doc_.signatures.empty()) return;
    // Keeps the title and the first row of slots together: they take 18 + 56 = 74.
    if (room() < 90) newPage();
    sectionTitle("Signatures", 52);
    constexpr double gap = 24;
    const double slotW = (kWidth - 2 * gap) / 3;
    for (size_t i = 0; i < doc_.signatures.size(); i += 3) {
      ensure(56);
      for (size_t k = i; k < std::min(i + 3, doc_.signatures.size()); ++k) {
        const auto& s = doc_.signatures[k];
        const double x = kLeft + (k - i) * (slotW + gap);
        // At most 40 characters (one byte each once converted).
        std::string name = toWinAnsi(s.name);
        if (name.size() > 40) name.resize(40);
        if (!name.empty())
          c_.text(x, y_ + 24, fitText(name, slotW, Font::Regular, 9), Font::Regular, 9,
                  brand::kText);
        c_.line(x, y_ + 30, x + slotW, y_ + 30, brand::kText, 0.6);
        c_.text(x, y_ + 40, fitText(letterSpaced(toWinAnsi(s.role)), slotW, Font::Regular, 6.8),
                Font::Regular, 6.8, brand::kMuted);
      }
      y_ += 56;
    }
  }

  void footers() {
    // Read after the sections and signatures, so the total in "1 / 3" holds; a page added later
    // would have no footer.
    const size_t n = c_.pageCount();
    const double fy = c_.height() - kBottom + 22;
    const std::string left =
        toWinAnsi(std::string(brand::kName) + " · " + std::string(brand::kTagline));
    // Leaves 90 points at either side for the brand and the page number.
    const std::string centre =
        fitText(toWinAnsi(doc_.footerCenter), kWidth - 180, Font::Regular, 7.5);
    for (size_t i = 0; i < n; ++i) {
      c_.onPage(i);
      c_.line(kLeft, fy - 10, kRight, fy - 10, brand::kLine, 0.5);
      c_.text(kLeft, fy, left, Font::Regular, 7.5, brand::kMuted);
      c_.text(kLeft + kWidth / 2, fy, centre, Font::Regular, 7.5, brand::kMuted, Align::Center);
      c_.text(kRight, fy, std::to_string(i + 1) + " / " + std::to_string(n), Font::Regular, 7.5,
              brand::kMuted, Align::Right);
    }
  }

  // Held by reference, so the model must outlive the layout; layoutDocument uses the layout within
  // a single call.
  const DocumentModel& doc_;
  bool logo_;
  Canvas c_;
  double y_ = kTop;
};

}  // namespace

Drawing layoutDocument(const DocumentModel& doc, bool withLogo) {
  return DocumentLayout(doc, withLogo).run();
}

}  // namespace harvella::pdf
