#include "base/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace harvella {

namespace {

constexpr std::string_view kNotANumber = "—";

// A quantity this close to a whole number is that whole number; it absorbs
// the noise of binary fractions.
constexpr double kWholeTolerance = 1e-9;

struct Digits {
  std::string whole;     // at least one digit
  std::string fraction;  // exactly the decimals asked for
};

// A finite, non-negative value rounded half away from zero at `decimals`
// places, from the shortest decimal text that reads back as the value.
Digits roundMagnitude(double magnitude, int decimals) {
  // The shortest fixed text of any double is at most 327 characters (the
  // smallest subnormal: "0." and 324 places).
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  const auto places = static_cast<std::size_t>(decimals);

  std::string digits(whole);
  digits.append(fraction.substr(0, places));
  digits.append(places - std::min(places, fraction.size()), '0');
  if (fraction.size() > places && fraction[places] >= '5') {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  const std::size_t split = digits.size() - places;
  return {digits.substr(0, split), digits.substr(split)};
}

std::string compose(double value, int decimals, bool trimZeros, Grouping grouping) {
  if (!std::isfinite(value)) return std::string(kNotANumber);
  Digits d = roundMagnitude(std::fabs(value), std::clamp(decimals, 0, 20));
  if (trimZeros) {
    const std::size_t last = d.fraction.find_last_not_of('0');
    d.fraction.resize(last == std::string::npos ? 0 : last + 1);
  }
  const bool zero = d.whole.find_first_not_of('0') == std::string::npos &&
                    d.fraction.find_first_not_of('0') == std::string::npos;
  std::string out = value < 0 && !zero ? "-" : "";
  out += grouping == Grouping::Thousands ? withThousands(d.whole) : d.whole;
  if (!d.fraction.empty()) {
    out += '.';
    out += d.fraction;
  }
  return out;
}

}  // namespace

std::string formatFixed(double value, int decimals, Grouping grouping) {
  return compose(value, decimals, false, grouping);
}

std::string formatUpTo(double value, int maxDecimals, Grouping grouping) {
  return compose(value, maxDecimals, true, grouping);
}

std::string formatSar(double amount, Grouping grouping) {
  if (!std::isfinite(amount)) return std::string(kNotANumber);
  return formatFixed(amount, 2, grouping) + " SAR";
}

std::string formatQuantity(double value) {
  if (!std::isfinite(value)) return "0";
  const double whole = std::round(value);
  if (std::fabs(value - whole) <= kWholeTolerance) return formatFixed(whole, 0);
  return formatUpTo(value, 2);
}

std::string withThousands(std::string_view text) {
  const std::size_t from = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  std::size_t to = from;
  while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
  std::string out(text.substr(0, from));
  for (std::size_t i = from; i < to; ++i) {
    if (i > from && (to - i) % 3 == 0) out += ',';
    out += text[i];
  }
  out.append(text.substr(to));
  return out;
}

}  // namespace harvella
