// Text as the standard PDF fonts print it: one byte per character in the
// Windows-1252 ("WinAnsi") encoding, measured with the Helvetica metrics.
//
// Every text a document prints passes toWinAnsi once: UTF-8 in, WinAnsi bytes
// out. Characters the encoding lacks are replaced (accented Latin letters by
// their base letter, arrows and minus signs by ASCII, Arabic-Indic digits by
// digits); anything else (Arabic letters, emoji, invalid UTF-8) becomes one
// "?" per run, so raw UTF-8 bytes are never printed. The measuring and
// wrapping functions below take WinAnsi text. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harvella::pdf {

enum class Font { Regular, Bold, Italic, BoldItalic };

std::string toWinAnsi(std::string_view utf8);

// The width in points of WinAnsi text at `size` points.
double textWidth(std::string_view winAnsi, Font font, double size);

// The text broken into lines no wider than `width`: at line feeds, between
// words, and inside a word that is wider than a line. At least one line.
std::vector<std::string> wrapText(std::string_view winAnsi, double width, Font font, double size);

// The text shortened from the end to fit `width`, ending in "…" when
// shortened.
std::string fitText(std::string_view winAnsi, double width, Font font, double size);

// At most `maxLines` of the lines; when some are left out, the last one kept
// ends in "…" (and still fits `width`).
void keepLines(std::vector<std::string>& lines, size_t maxLines, double width, Font font,
               double size);

// Upper case (ASCII and the Latin letters of the encoding).
std::string upperWinAnsi(std::string_view winAnsi);

// A letter-spaced caption: the upper-cased text with one blank between all
// its characters ("FINAL" → "F I N A L").
std::string letterSpaced(std::string_view winAnsi);

// The ellipsis and the middle dot in the encoding.
inline constexpr std::string_view kEllipsis = "\x85";
inline constexpr std::string_view kMiddleDot = "\xB7";

}  // namespace harvella::pdf
