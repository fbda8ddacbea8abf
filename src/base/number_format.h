// Numbers as the screens show them: the texts a view model puts in place of
// the numbers it displays. Pure functions; no locale is consulted.
//
// Rounding is to the nearest value at the last decimal kept, half away from
// zero, decided on the shortest decimal text that reads back as the number:
// 2.455 (stored as a binary fraction a hair below it) shows as 2.46, as it
// was typed. No function prints "-0" or an exponent.
#pragma once
#include <string>
#include <string_view>

namespace harvella {

// Whether the whole part is grouped in threes with commas ("1,234,567.50").
enum class Grouping : bool { None, Thousands };

// Exactly `decimals` decimals (0 to 20): "2.50", "-1.00", "3". "—" for an
// infinity or NaN.
std::string formatFixed(double value, int decimals, Grouping grouping = Grouping::None);

// At most `maxDecimals` decimals (0 to 20), trailing zeros and a bare decimal
// point dropped: "2.5", "2", "0.125". "—" for an infinity or NaN.
std::string formatUpTo(double value, int maxDecimals, Grouping grouping = Grouping::None);

// An amount of money: two decimals and the currency after it ("12.50 SAR",
// "1,234.50 SAR" grouped). "—" for an infinity or NaN.
std::string formatSar(double amount, Grouping grouping = Grouping::None);

// A quantity: a value within 1e-9 of a whole number prints as that whole
// number; anything else rounds to 2 decimals with trailing zeros dropped
// ("1.5", "2.46"). "0" for an infinity or NaN.
std::string formatQuantity(double value);

// Commas between each three digits of the whole part of a decimal text
// ("-1234567.891" → "-1,234,567.891"); anything after the digits is kept.
std::string withThousands(std::string_view decimalText);

}  // namespace harvella
