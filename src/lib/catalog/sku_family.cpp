/*
 * Puts a SKU into one product family, by its type if it is a combo or a modifier, else by looking
 * for keywords in its joined names and categories. Text and keywords go through the same folding,
 * from UTF-8 to lower-case code points, so they compare one code point at a time in Latin and
 * Arabic alike. The keyword table is searched in order and the first family with a match wins. Its
 * folded form is built on first use and shared by later calls.
 */
#include "lib/catalog/sku_family.h"

#include <vector>

#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/sku_rules.h"

namespace harvella::catalog {

using nlohmann::json;
namespace sku = field::sales_sku;

namespace {

// The lead byte gives the length of a sequence and its low bits start the code point; each further
// byte adds six bits. D8 B4 gives (0x18 << 6) | 0x34 = U+0634. Malformed input does not throw: a
// byte that can't lead a sequence is taken as a code point of its own, and a sequence cut off by
// the end of the text yields the bits it has.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80           ? 1
                  : (b >> 5) == 0x6  ? 2
                  : (b >> 4) == 0xE  ? 3
                  : (b >> 3) == 0x1E ? 4
                                     : 1;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return out;
}

// Case folding of the scripts that have case: Latin (with Latin-1 and
// Latin Extended-A), Greek and Cyrillic.
char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  // U+00D7, the multiplication sign, sits among the capitals and has no small form.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // Here a capital and its small letter are neighbours. The capital is the even one in these
  // ranges (U+0100 gives U+0101) and the odd one in those of the next line (U+0139 gives U+013A).
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c % 2 == 0 ? c + 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // These capitals lie 80 before their small letters: U+0401 gives U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// The no-break space U+00A0 counts, so "flat white" is also found when one stands between its
// words.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Letters and digits of any script (and the marks written on them): every
// code point but white space, punctuation and symbols.
bool isWordChar(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (isSpace(c)) return false;
  // Of the signs below U+00C0 just the ordinals, the micro sign and the superscript digits belong
  // to a word. The middle dot does not, which classifyFamily relies on for its separator.
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA || c == 0xB2 || c == 0xB3 || c == 0xB9;
  if (c == 0xD7 || c == 0xF7) return false;
  // Arabic punctuation ends a word; Arabic letters and vowel marks fall through to the final
  // return and belong to it.
  if (c == 0x060C || c == 0x060D || c == 0x061B || c == 0x061E || c == 0x061F ||
      (c >= 0x066A && c <= 0x066D) || c == 0x06D4 || c == 0x06DD || c == 0x06DE || c == 0x06E9 ||
      c == 0xFD3E || c == 0xFD3F)
    return false;
  if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation, format marks
  if (c >= 0x20A0 && c <= 0x20CF) return false;  // currency
  if (c >= 0x2190 && c <= 0x2BFF) return false;  // arrows, maths, shapes, dingbats
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  if ((c >= 0xFF00 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
      (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65))
    return false;
  if (c >= 0xFE10 && c <= 0xFE6F) return false;    // vertical, small and compatibility forms
  if (c >= 0x1F000 && c <= 0x1FAFF) return false;  // pictographs
  return true;
}

// The length of the match of `kw` at `at` in `text`, or 0.
size_t matchAt(const std::u32string& text, size_t at, const std::u32string& kw) {
  size_t i = at;
  for (size_t k = 0; k < kw.size(); ++k) {
    // A space in the keyword takes up any run of white space, even an empty one: "250 g" matches
    // "250g" and "250  g". The match can thus be shorter or longer than the keyword, and the
    // caller must use the returned length to find its end.
    if (kw[k] == U' ') {
      while (i < text.size() && isSpace(text[i])) ++i;
      continue;
    }
    if (i >= text.size() || text[i] != kw[k]) return 0;
    ++i;
  }
  return i - at;
}

// `text` is UTF-8, folded before use. `rule` takes the values described at keywordMatches; 0 is
// the number, not the digit character.
struct Keyword {
  const char* text;
  char rule;
};
// `key` must be a key of FAMILIES, since classifyFamily returns it as the SKU's family.
struct FamilyKeywords {
  const char* key;
  std::vector<Keyword> words;
};

// The order of the families matters and is not the display order: "iced latte" is espresso because
// that row comes before cold, and "iced tea" is cold because cold comes before tea. Within a
// family the order has no effect. Short words need a rule: 'w' on "tea" keeps "steak" out. It also
// keeps "cake" from matching inside "cheesecake", which therefore has an entry of its own.
const std::vector<FamilyKeywords>& keywordTable() {
  static const std::vector<FamilyKeywords> table = {
      {"espresso", {{"espresso", 0},  {"latte", 0},     {"cappuccino", 0},    {"mocha", 0},
                    {"macchiato", 0}, {"americano", 0}, {"flat white", 0},    {"cortado", 0},
                    {"ristretto", 0}, {"lungo", 0},     {"spanish latte", 0}, {"إسبريسو", 0},
                    {"اسبريسو", 0},   {"لاتيه", 0},     {"كابتشينو", 0},      {"كابوتشينو", 0},
                    {"موكا", 0},      {"ماكياتو", 0},   {"أمريكانو", 0},      {"امريكانو", 0}}},
      {"cold",
       {{"iced", 'w'},     {"cold", 'w'},   {"frappe", 0},   {"smoothie", 0}, {"milkshake", 0},
        {"lemonade", 0},   {"soda", 0},     {"juice", 0},    {"cooler", 'w'}, {"frozen", 'w'},
        {"matcha ice", 0}, {"iced tea", 0}, {"مثلج", 's'},   {"بارد", 's'},   {"فرابيه", 0},
        {"فرابي", 0},      {"عصير", 0},     {"ليموناضة", 0}, {"ليموناده", 0}, {"شيك", 0}}},
      {"tea",
       {{"tea", 'w'},
        {"matcha", 0},
        {"chai", 0},
        {"herbal", 'w'},
        {"chamomile", 0},
        {"green tea", 'w'},
        {"black tea", 'w'},
        {"شاي", 'w'},
        {"متشا", 's'},
        {"ماتشا", 'e'},
        {"بابونج", 'w'},
        {"أخضر شاي", 's'},
        {"شاي أخضر", 'e'}}},
      {"cookies",
       {{"cookie", 0},
        {"biscuit", 0},
        {"brownie", 'w'},
        {"blondie", 'w'},
        {"كوكيز", 0},
        {"كوكي", 0},
        {"بسكويت", 0},
        {"براوني", 0}}},
      {"cakes",
       {{"cake", 'w'},
        {"cheesecake", 0},
        {"tiramisu", 0},
        {"gateau", 'w'},
        {"muffin", 'w'},
        {"cupcake", 0},
        {"tart", 'w'},
        {"كيك", 'w'},
        {"تشيز كيك", 0},
        {"تشيزكيك", 0},
        {"تيراميسو", 0},
        {"مافن", 0},
        {"كب كيك", 0},
        {"كبكيك", 0},
        {"تارت", 0}}},
      {"bakery",
       {{"croissant", 0}, {"pastry", 0},  {"pastries", 0}, {"danish", 'w'}, {"bread", 'w'},
        {"sandwich", 0},  {"pretzel", 0}, {"focaccia", 0}, {"baguette", 0}, {"pie", 'w'},
        {"quiche", 'w'},  {"roll", 'w'},  {"scone", 0},    {"كرواسون", 0},  {"كرواسان", 0},
        {"معجنات", 0},    {"معجنة", 0},   {"خبز", 0},      {"ساندويش", 0},  {"ساندوتش", 0},
        {"دانيش", 0},     {"فطيرة", 0}}},
      {"sweets",
       {{"dessert", 0},
        {"pudding", 0},
        {"maamoul", 'w'},
        {"baklava", 0},
        {"date", 'w'},
        {"chocolate bar", 0},
        {"حلويات", 0},
        {"حلوى", 0},
        {"معمول", 0},
        {"بقلاوة", 0},
        {"بقلاوه", 0},
        {"تمر", 0}}},
      {"beans",
       {{"bean", 'w'},
        {"beans", 'w'},
        {"ground", 'w'},
        {"coffee bag", 0},
        {"retail", 0},
        {"250 g", 'w'},
        {"500 g", 'w'},
        {"1 kg", 'w'},
        {"حبوب", 'w'},
        {"مطحون", 's'},
        {"كيس قهوة", 0}}},
      {"water",
       {{"water", 'w'},
        {"aqua", 'w'},
        {"sparkling", 'w'},
        {"still water", 'w'},
        {"mineral water", 0},
        {"ماء", 0},
        {"مياه", 0},
        {"غازية", 0},
        {"غازيه", 0}}},
      {"boxes",
       {{"box", 'w'},
        {"bundle", 'w'},
        {"gift", 'w'},
        {"platter", 'w'},
        {"tray", 'w'},
        {"علبة", 's'},
        {"علبه", 'e'},
        {"صندوق", 'w'},
        {"صينية", 's'},
        {"صينيه", 'e'},
        {"هدية", 's'},
        {"هديه", 'e'}}},
  };
  return table;
}

// Goes on after an occurrence whose edges fail, since a later one may pass: in "steak tea" the
// "tea" at 1 follows a letter and is rejected for 'w', the one at 6 is accepted.
bool matches(const std::u32string& text, const std::u32string& kw, char rule) {
  if (kw.empty()) return false;
  for (size_t at = 0; at < text.size(); ++at) {
    const size_t len = matchAt(text, at, kw);
    if (len == 0) continue;
    // The start and the end of the text count as word edges.
    const bool startOk = at == 0 || !isWordChar(text[at - 1]);
    const bool endOk = at + len >= text.size() || !isWordChar(text[at + len]);
    if ((rule == 'w' && startOk && endOk) || (rule == 's' && startOk) || (rule == 'e' && endOk) ||
        rule == 0)
      return true;
  }
  return false;
}

// One code point stays one code point, so positions and lengths are the same before and after
// folding.
std::u32string folded(std::string_view s) {
  std::u32string out = decode(s);
  for (auto& c : out) c = lower(c);
  return out;
}

}  // namespace

// The pointer is into the constant table and stays valid for the whole run; nullptr for an unknown
// key.
const FamilyInfo* family(std::string_view key) {
  for (const auto& f : FAMILIES)
    if (f.key == key) return &f;
  return nullptr;
}

// Folds both strings on each call; classifyFamily calls matches directly with keywords folded
// beforehand.
bool keywordMatches(std::string_view text, std::string_view keyword, char rule) {
  return matches(folded(text), folded(keyword), rule);
}

std::string classifyFamily(const json& s, const json& item) {
  std::string type = textField(s, sku::sku_type);
  // Without a stored type the flags decide, the recipe flag first: a SKU with both flags set is
  // not a modifier here and goes on to the keywords.
  if (type.empty())
    type = s.value(sku::is_recipe_based, false) == true ? "recipe_based"
           : s.value(sku::is_addon, false) == true      ? "modifier_paid"
                                                        : "simple_direct";
  if (type == "combo_bundle") return "combos";
  if (type == "modifier_paid" || type == "modifier_free") return "modifiers";
  std::string joined;
  // The separator's dot is neither white space nor a word character. A name ending in "flat" and a
  // category starting with "white" therefore don't make "flat white", and each field's ends still
  // count as word edges.
  auto add = [&](const json& rec, std::string_view f) {
    const std::string v = trimmedField(rec, f);
    if (v.empty()) return;
    if (!joined.empty()) joined += " · ";
    joined += v;
  };
  add(s, sku::name_en);
  add(s, sku::name_ar);
  add(s, sku::category);
  add(s, sku::variant_group);
  if (item.is_object()) {
    add(item, field::items::name_en);
    add(item, field::items::name_ar);
    add(item, field::items::category);
  }
  if (joined.empty()) return "other";
  struct Folded {
    std::string key;
    std::vector<std::pair<std::u32string, char>> words;
  };
  // Initialised once, on the first call that gets here, which the language makes safe across
  // threads. It spares folding the whole table for each SKU.
  static const std::vector<Folded> table = [] {
    std::vector<Folded> out;
    for (const auto& f : keywordTable()) {
      Folded x{f.key, {}};
      for (const auto& k : f.words) x.words.emplace_back(folded(k.text), k.rule);
      out.push_back(std::move(x));
    }
    return out;
  }();
  const std::u32string text = folded(joined);
  for (const auto& f : table)
    for (const auto& [kw, rule] : f.words)
      if (matches(text, kw, rule)) return f.key;
  return "other";
}

}  // namespace harvella::catalog
