/*
 * Turns UTF-8 into the one-byte-per-character text the PDF fonts print, then measures, breaks and
 * shortens it. toWinAnsi decodes one code point at a time and maps it through the tables and
 * switch below. The functions after it count one byte as one character, so they must be given
 * converted text. textWidth is the one measure that wrapText and fitText build on, and keepLines
 * shortens its last line through fitText. No state is kept between calls.
 */
#include "lib/pdf/text.h"

#include <array>
#include <cstdint>

namespace harvella::pdf {

namespace {

// Helvetica and Helvetica-Bold advance widths (1/1000 em) by WinAnsi byte;
// the oblique faces share them.
constexpr std::array<uint16_t, 256> kRegular = {
    0,    0,   0,   0,   0,   0,   0,   0,    0,   0,    0,    0,    0,   0,   0,    0,   0,   0,
    0,    0,   0,   0,   0,   0,   0,   0,    0,   0,    0,    0,    0,   0,   278,  278, 355, 556,
    556,  889, 667, 191, 333, 333, 389, 584,  278, 333,  278,  278,  556, 556, 556,  556, 556, 556,
    556,  556, 556, 556, 278, 278, 584, 584,  584, 556,  1015, 667,  667, 722, 722,  667, 611, 778,
    722,  278, 500, 667, 556, 833, 722, 778,  667, 778,  722,  667,  611, 722, 667,  944, 667, 667,
    611,  278, 278, 278, 469, 556, 333, 556,  556, 500,  556,  556,  278, 556, 556,  222, 222, 500,
    222,  833, 556, 556, 556, 556, 333, 500,  278, 556,  500,  722,  500, 500, 500,  334, 260, 334,
    584,  278, 556, 278, 222, 556, 333, 1000, 556, 556,  333,  1000, 667, 333, 1000, 278, 611, 278,
    278,  222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500,  333,  944, 278, 500,  667, 278, 333,
    556,  556, 556, 556, 260, 556, 333, 737,  370, 556,  584,  278,  737, 333, 400,  584, 333, 333,
    333,  556, 537, 278, 333, 333, 365, 556,  834, 834,  834,  611,  667, 667, 667,  667, 667, 667,
    1000, 722, 667, 667, 667, 667, 278, 278,  278, 278,  722,  722,  778, 778, 778,  778, 778, 584,
    778,  722, 722, 722, 722, 667, 667, 611,  556, 556,  556,  556,  556, 556, 889,  500, 556, 556,
    556,  556, 278, 278, 278, 278, 556, 556,  556, 556,  556,  556,  556, 584, 611,  556, 556, 556,
    556,  500, 556, 500,
};

constexpr std::array<uint16_t, 256> kBold = {
    0,    0,   0,   0,   0,   0,   0,   0,    0,   0,    0,   0,    0,   0,   0,    0,   0,   0,
    0,    0,   0,   0,   0,   0,   0,   0,    0,   0,    0,   0,    0,   0,   278,  333, 474, 556,
    556,  889, 722, 238, 333, 333, 389, 584,  278, 333,  278, 278,  556, 556, 556,  556, 556, 556,
    556,  556, 556, 556, 333, 333, 584, 584,  584, 611,  975, 722,  722, 722, 722,  667, 611, 778,
    722,  278, 556, 722, 611, 833, 722, 778,  667, 778,  722, 667,  611, 722, 667,  944, 667, 667,
    611,  333, 278, 333, 584, 556, 333, 556,  611, 556,  611, 556,  333, 611, 611,  278, 278, 556,
    278,  889, 611, 611, 611, 611, 389, 556,  333, 611,  556, 778,  556, 556, 500,  389, 280, 389,
    584,  278, 556, 278, 278, 556, 500, 1000, 556, 556,  333, 1000, 667, 333, 1000, 278, 611, 278,
    278,  278, 278, 500, 500, 350, 556, 1000, 333, 1000, 556, 333,  944, 278, 500,  667, 278, 333,
    556,  556, 556, 556, 280, 556, 333, 737,  370, 556,  584, 278,  737, 333, 400,  584, 333, 333,
    333,  611, 556, 278, 333, 333, 365, 556,  834, 834,  834, 611,  722, 722, 722,  722, 722, 722,
    1000, 722, 667, 667, 667, 667, 278, 278,  278, 278,  722, 722,  778, 778, 778,  778, 778, 584,
    778,  722, 722, 722, 722, 667, 667, 611,  556, 556,  556, 556,  556, 556, 889,  556, 556, 556,
    556,  556, 278, 278, 278, 278, 611, 611,  611, 611,  611, 611,  611, 584, 611,  611, 611, 611,
    611,  556, 611, 556,
};

// Windows-1252 bytes 0x80–0x9F and the characters they stand for.
constexpr std::array<std::pair<char32_t, unsigned char>, 27> kHighBytes = {{
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
}};

// The base letter of each character of U+0100–U+017F (Latin Extended-A).
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSs"
    "Ss"
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// toWinAnsi indexes this string with cp - 0x0100, so U+0100 to U+017F need exactly 128 letters.
// The check catches a wrong length, not a wrong order.
static_assert(kLatinExtendedA.size() == 128);

// Reads one code point; a malformed sequence reads as U+FFFD over one byte.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = 0;
  char32_t cp = 0;
  if (b < 0x80) {
    ++i;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    cp = b & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text gives up one byte only, so the bytes after it are
  // read afresh.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is skipped, so good characters after a broken sequence survive: E2 41 42
    // reads as U+FFFD, then "A", then "B".
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses a character spelled with more bytes than it needs, as well as surrogates and values
  // past U+10FFFF. C0 AF, for instance, would give 0x2F, which is below the two-byte minimum of
  // 0x80.
  const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Characters that print as nothing: zero-width and direction marks, the
// byte-order mark, combining accents, Arabic vowel marks and the tatweel.
bool invisible(char32_t cp) {
  // U+00AD lies in the range that toWinAnsi copies through unchanged, so this test has to run
  // before that one or soft hyphens would print.
  return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF || cp == 0x00AD ||
         (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x064B && cp <= 0x065F) || cp == 0x0640;
}

// The replacement text of a character the encoding lacks; empty when there
// is none.
std::string_view substitute(char32_t cp) {
  // Asked only after kHighBytes has been searched, so the en and em dash keep their own bytes and
  // are absent here. Each replacement is plain ASCII and may be longer than one character.
  switch (cp) {
    case 0x2192:
    case 0x27F6:
      return "->";
    case 0x2190:
      return "<-";
    case 0x2194:
      return "<->";
    case 0x2212:
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2015:
      return "-";
    case 0x2264:
      return "<=";
    case 0x2265:
      return ">=";
    case 0x2248:
      return "~";
    case 0x2260:
      return "!=";
    case 0x2713:
    case 0x2714:
      return "v";
    case 0x2715:
    case 0x2716:
      return "x";
    case 0x2009:
    case 0x200A:
    case 0x2002:
    case 0x2003:
    case 0x2007:
    case 0x202F:
    case 0x3000:
      return " ";
    case 0x060C:
      return ",";
    case 0x061B:
      return ";";
    case 0x061F:
      return "?";
    case 0x066A:
      return "%";
    case 0x066B:
      return ".";
    case 0x066C:
      return ",";
    default:
      return {};
  }
}

}  // namespace

std::string toWinAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  bool lastUnknown = false;
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = nextCodePoint(utf8, i);
    // Skipping leaves lastUnknown alone, so Arabic letters with vowel marks between them still
    // count as one unknown run.
    if (invisible(cp)) continue;
    auto put = [&](unsigned char c) {
      out.push_back(static_cast<char>(c));
      lastUnknown = false;
    };
    // Line feeds are kept because wrapText breaks on them. A carriage return is dropped below, so
    // CRLF ends up as a single line feed.
    if (cp == '\n') {
      put('\n');
    } else if (cp == '\t') {
      put(' ');
    } else if (cp < 0x20 || cp == 0x7F) {
      continue;  // other control characters
    } else if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      // These code points equal their Windows-1252 bytes; U+0080 to U+009F do not, and fall
      // through to the last branch. A no-break space stays 0xA0, which wrapText does not take as a
      // place to break.
      put(static_cast<unsigned char>(cp));
    } else if (cp >= 0x0660 && cp <= 0x0669) {
      put(static_cast<unsigned char>('0' + (cp - 0x0660)));
    } else if (cp >= 0x06F0 && cp <= 0x06F9) {
      put(static_cast<unsigned char>('0' + (cp - 0x06F0)));
    } else {
      bool done = false;
      // Searched before the base letters, since a few Latin Extended-A letters have a byte of
      // their own: U+0160 becomes 0x8A here and would otherwise print as a plain S.
      for (const auto& [c, byte] : kHighBytes)
        if (c == cp) {
          put(byte);
          done = true;
          break;
        }
      if (done) continue;
      if (cp >= 0x0100 && cp <= 0x017F) {
        put(static_cast<unsigned char>(kLatinExtendedA[cp - 0x0100]));
      } else if (auto s = substitute(cp); !s.empty()) {
        out += s;
        lastUnknown = false;
      } else if (!lastUnknown) {
        // One mark stands for a whole run. A printed character, a space included, ends the run, so
        // two Arabic words give "? ?".
        out.push_back('?');
        lastUnknown = true;
      }
    }
  }
  return out;
}

// Adds whole thousandths of an em and scales once at the end, without kerning: one blank at 10
// points is 278 * 10 / 1000 = 2.78. The cast keeps bytes from 0x80 up from becoming wrong indexes
// where char is signed.
double textWidth(std::string_view s, Font font, double size) {
  const auto& w = (font == Font::Bold || font == Font::BoldItalic) ? kBold : kRegular;
  uint32_t total = 0;
  for (char c : s) total += w[static_cast<unsigned char>(c)];
  return total * size / 1000.0;
}

// Fills each line greedily, one paragraph at a time. Only the space byte separates words and empty
// words are skipped, so leading spaces vanish and runs of spaces shrink to one.
std::vector<std::string> wrapText(std::string_view text, double width, Font font, double size) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    const std::string_view para =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::string line;
    double lineW = 0;
    const double space = textWidth(" ", font, size);
    size_t p = 0;
    while (p <= para.size()) {
      size_t e = para.find(' ', p);
      if (e == std::string_view::npos) e = para.size();
      std::string_view word = para.substr(p, e - p);
      p = e + 1;
      if (word.empty()) continue;
      double ww = textWidth(word, font, size);
      if (!line.empty() && lineW + space + ww <= width) {
        line += ' ';
        line += word;
        lineW += space + ww;
        continue;
      }
      if (!line.empty()) {
        lines.push_back(std::move(line));
        // A moved-from string has no promised content, so it is cleared before reuse.
        line.clear();
        lineW = 0;
      }
      // A word wider than the line is cut where it fills one.
      while (ww > width && word.size() > 1) {
        size_t n = 0;
        double used = 0;
        while (n < word.size()) {
          const double cw = textWidth(word.substr(n, 1), font, size);
          // The first character is taken even when it alone is too wide; otherwise nothing would
          // be removed and the outer loop would not end. Regular digits at 10 points are 5.56
          // wide, so at width 12 "12345" is cut into "12" and "34", and "5" is left over.
          if (n > 0 && used + cw > width) break;
          used += cw;
          ++n;
        }
        lines.emplace_back(word.substr(0, n));
        word.remove_prefix(n);
        ww = textWidth(word, font, size);
      }
      // What is left of a cut word opens the current line, so the following words may still join
      // it.
      line = std::string(word);
      lineW = ww;
    }
    // Runs for an empty paragraph too, which keeps blank lines and gives empty text its one line.
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string fitText(std::string_view text, double width, Font font, double size) {
  if (textWidth(text, font, size) <= width) return std::string(text);
  const double dots = textWidth(kEllipsis, font, size);
  double used = 0;
  size_t n = 0;
  while (n < text.size()) {
    const double cw = textWidth(text.substr(n, 1), font, size);
    // Room for the ellipsis is held back at each step. With regular digits at 10 points the
    // ellipsis takes 10, so "12345" (27.8) in a width of 22 keeps two digits: 11.12 + 10 fits,
    // 16.68 + 10 does not. If not even the ellipsis fits, it is returned alone.
    if (used + cw + dots > width) break;
    used += cw;
    ++n;
  }
  return std::string(text.substr(0, n)) + std::string(kEllipsis);
}

void keepLines(std::vector<std::string>& lines, size_t maxLines, double width, Font font,
               double size) {
  // A limit of 0 leaves the list as it is, since back() below needs at least one line.
  if (lines.size() <= maxLines || maxLines == 0) return;
  lines.resize(maxLines);
  std::string& last = lines.back();
  // Fits as it is, or is shortened to fit; either way it ends in "…".
  last = fitText(last + std::string(kEllipsis), width, font, size);
}

// Works byte by byte and keeps the length. Most accented letters sit 0x20 above their capital
// (0xE9 becomes 0xC9); 0xF7 is the division sign and is left out, and 0xFF has its capital at
// 0x9F. Raw UTF-8 would be corrupted here, so convert first.
std::string upperWinAnsi(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z')
      c -= 0x20;
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
      c -= 0x20;
    else if (c == 0x9A || c == 0x9C || c == 0x9E)
      c -= 0x10;
    else if (c == 0xFF)
      c = 0x9F;
    ch = static_cast<char>(c);
  }
  return out;
}

// A blank in the text gets another on each side, so the words of "A B" end up three blanks apart.
// wrapText would shrink those to one.
std::string letterSpaced(std::string_view s) {
  const std::string up = upperWinAnsi(s);
  std::string out;
  out.reserve(up.size() * 2);
  for (size_t i = 0; i < up.size(); ++i) {
    if (i) out += ' ';
    out += up[i];
  }
  return out;
}

}  // namespace harvella::pdf
