/*
 * Holds a starter list of branches and two catalogues of items, and turns one row at a time into
 * the JSON record to be created. The tables are plain constants and the builder functions keep no
 * state, so the caller walks a list and passes each row on, with the row's position and source
 * name for an item. That position becomes the number in the item code, which makes the order of
 * the catalogue rows part of the data. Nothing here writes to a database or checks for duplicates.
 */
#include "lib/setup/seed_data.h"

#include <cstdio>

namespace harvella {

// Rows are filled by position: name, code, branch type, ordering days. The first three are all
// strings, so two swapped values would still compile and end up in the wrong fields. The days run
// from 0 for Sunday to 6 for Saturday. The drive-thrus take one day each in turn and wrap after
// seven: DT07 has 6, DT08 starts again at 0. A branch may have several days, as TB02 with {2, 4,
// 6} for Tuesday, Thursday and Saturday; AP01 has each day except 5, Friday. Codes must stay
// distinct, as no code here compares them.
const std::vector<SeedBranch> SEED_BRANCHES = {
    {"Drive Thru 01", "DT01", "Drive Thru", {0}},
    {"Drive Thru 02", "DT02", "Drive Thru", {1}},
    {"Drive Thru 03", "DT03", "Drive Thru", {2}},
    {"Drive Thru 04", "DT04", "Drive Thru", {3}},
    {"Drive Thru 05", "DT05", "Drive Thru", {4}},
    {"Drive Thru 06", "DT06", "Drive Thru", {5}},
    {"Drive Thru 07", "DT07", "Drive Thru", {6}},
    {"Drive Thru 08", "DT08", "Drive Thru", {0}},
    {"Drive Thru 09", "DT09", "Drive Thru", {1}},
    {"Drive Thru 10", "DT10", "Drive Thru", {2}},
    {"Drive Thru 11", "DT11", "Drive Thru", {3}},
    {"Mall Branch 01", "MB01", "Mall Branch", {4}},
    {"Mall Branch 02", "MB02", "Mall Branch", {0, 3}},
    {"Town Branch 01", "TB01", "Branch", {1}},
    {"Town Branch 02", "TB02", "Branch", {2, 4, 6}},
    {"Airport Branch", "AP01", "Airport Branch", {0, 1, 2, 3, 4, 6}},
};

// Each row gives English name, Arabic name, category, subcategory and unit, all strings, so their
// order is not checked by the compiler. When the caller passes the row's position as index, the
// first row gets ST-0001 and the second ST-0002; a row inserted or removed in the middle shifts
// the code of each row after it, while one added at the end leaves the others alone. Category and
// subcategory are repeated as text in every row, so a spelling changed in one row makes a separate
// group. The Arabic text must stay valid UTF-8, or serialising the JSON record throws.
const std::vector<SeedItem> SEED_STORE_ITEMS = {
    // General — cups, lids and sleeves
    {"Paper Cup 4oz", "كوب ورقي 4 أونصة", "General", "Packaging - Cups", "Box"},
    {"Paper Cup 8oz", "كوب ورقي 8 أونصة", "General", "Packaging - Cups", "Box"},
    {"Paper Cup 12oz", "كوب ورقي 12 أونصة", "General", "Packaging - Cups", "Box"},
    {"Paper Cup 16oz", "كوب ورقي 16 أونصة", "General", "Packaging - Cups", "Box"},
    {"Cold Cup 12oz", "كوب بلاستيك للمشروبات الباردة 12 أونصة", "General", "Packaging - Cups",
     "Box"},
    {"Cold Cup 16oz", "كوب بلاستيك للمشروبات الباردة 16 أونصة", "General", "Packaging - Cups",
     "Box"},
    {"Hot Cup Lid 8oz", "غطاء كوب المشروبات الساخنة 8 أونصة", "General", "Packaging - Cups", "Box"},
    {"Hot Cup Lid 12-16oz", "غطاء كوب المشروبات الساخنة 12-16 أونصة", "General", "Packaging - Cups",
     "Box"},
    {"Cold Cup Dome Lid", "غطاء مقبب لكوب المشروبات الباردة", "General", "Packaging - Cups", "Box"},
    {"Cup Sleeve", "غلاف عازل للكوب", "General", "Packaging - Cups", "Box"},
    // General — cardboard
    {"Cup Carrier 2 Cups", "حامل أكواب كرتوني لكوبين", "General", "Cartoon Supplies", "Pcs"},
    {"Cup Carrier 4 Cups", "حامل أكواب كرتوني لأربعة أكواب", "General", "Cartoon Supplies", "Pcs"},
    {"Pastry Box Small", "علبة معجنات صغيرة", "General", "Cartoon Supplies", "Pcs"},
    {"Cake Box Large", "علبة كيك كبيرة", "General", "Cartoon Supplies", "Pcs"},
    {"Sandwich Box", "علبة ساندويتش كرتونية", "General", "Cartoon Supplies", "Pcs"},
    // General — plastic
    {"Wrapped Drinking Straw", "مصاصة شرب مغلفة", "General", "Plastic Supplies", "Packet"},
    {"Plastic Stirrer", "عصا تقليب بلاستيكية", "General", "Plastic Supplies", "Packet"},
    {"Plastic Spoon", "ملعقة بلاستيك", "General", "Plastic Supplies", "Packet"},
    {"Plastic Fork", "شوكة بلاستيك", "General", "Plastic Supplies", "Packet"},
    {"Sauce Cup 2oz", "علبة صوص بلاستيك 2 أونصة", "General", "Plastic Supplies", "Packet"},
    {"Garbage Bag Large", "كيس نفايات كبير", "General", "Plastic Supplies", "Roll"},
    {"Cling Film", "نايلون تغليف الطعام", "General", "Plastic Supplies", "Roll"},
    // General — cleaning
    {"Dishwashing Liquid", "سائل غسيل الصحون", "General", "Cleaning Supplies", "Gallon"},
    {"Hand Soap", "صابون اليدين", "General", "Cleaning Supplies", "Gallon"},
    {"Floor Cleaner", "منظف الأرضيات", "General", "Cleaning Supplies", "Gallon"},
    {"Glass Cleaner", "منظف الزجاج", "General", "Cleaning Supplies", "Lit"},
    {"Cleaning Sponge", "إسفنجة تنظيف", "General", "Cleaning Supplies", "Pcs"},
    {"Microfiber Cloth", "قطعة قماش مايكروفايبر", "General", "Cleaning Supplies", "Pcs"},
    {"Nitrile Gloves Medium", "قفازات نتريل مقاس وسط", "General", "Cleaning Supplies", "Box"},
    // General — paper
    {"Table Napkin", "منديل طاولة", "General", "Paper Supplies", "Packet"},
    {"Kitchen Towel", "مناديل مطبخ", "General", "Paper Supplies", "Roll"},
    {"Toilet Tissue", "ورق تواليت", "General", "Paper Supplies", "Roll"},
    {"Receipt Paper 80mm", "ورق إيصالات 80 مم", "General", "Paper Supplies", "Roll"},
    {"Kraft Paper Bag Medium", "كيس ورقي كرافت وسط", "General", "Paper Supplies", "Packet"},
    {"Baking Paper", "ورق زبدة", "General", "Paper Supplies", "Roll"},
    // General — refills
    {"Drinking Water 19L", "مياه شرب 19 لتر", "General", "Refilling", "Gallon"},
    {"CO2 Cylinder Refill", "تعبئة أسطوانة ثاني أكسيد الكربون", "General", "Refilling", "Pcs"},
    {"Hand Sanitizer Refill", "عبوة تعبئة معقم اليدين", "General", "Refilling", "Lit"},
    {"Air Freshener Refill", "عبوة تعبئة معطر الجو", "General", "Refilling", "Pcs"},
    // General — bar tools
    {"Milk Pitcher 600ml", "إبريق حليب 600 مل", "General", "Operating Tools", "Pcs"},
    {"Coffee Tamper 58mm", "مكبس قهوة 58 مم", "General", "Operating Tools", "Pcs"},
    {"Knock Box", "صندوق تفريغ البن", "General", "Operating Tools", "Pcs"},
    {"Digital Scale", "ميزان رقمي", "General", "Operating Tools", "Pcs"},
    {"Milk Thermometer", "ميزان حرارة الحليب", "General", "Operating Tools", "Pcs"},
    {"Espresso Shot Glass", "كأس قياس الإسبريسو", "General", "Operating Tools", "Pcs"},
    // General — chemicals
    {"Espresso Machine Cleaning Powder", "مسحوق تنظيف آلة الإسبريسو", "General",
     "Chemical Supplies", "Kg"},
    {"Descaler", "مزيل الترسبات الكلسية", "General", "Chemical Supplies", "Lit"},
    {"Sanitizer Concentrate", "مطهر مركز", "General", "Chemical Supplies", "Gallon"},
    {"Degreaser", "مزيل الدهون", "General", "Chemical Supplies", "Gallon"},
    // General — stationery
    {"Label Roll", "رول ملصقات", "General", "Stationary", "Roll"},
    {"Marker Pen", "قلم تحديد", "General", "Stationary", "Pcs"},
    {"A4 Paper", "ورق A4", "General", "Stationary", "Packet"},
    // General — small wares
    {"Serving Tongs", "ملقط تقديم", "General", "Small Wares", "Pcs"},
    {"Measuring Jug 1L", "إبريق قياس 1 لتر", "General", "Small Wares", "Pcs"},
    {"Squeeze Bottle", "قارورة ضغط", "General", "Small Wares", "Pcs"},
    {"Cutting Board", "لوح تقطيع", "General", "Small Wares", "Pcs"},
    // Beverage — bar material
    {"Full Cream Milk", "حليب كامل الدسم", "Beverage", "Bar Material", "Lit"},
    {"Low Fat Milk", "حليب قليل الدسم", "Beverage", "Bar Material", "Lit"},
    {"Oat Milk", "حليب الشوفان", "Beverage", "Bar Material", "Lit"},
    {"Almond Milk", "حليب اللوز", "Beverage", "Bar Material", "Lit"},
    {"Whipping Cream", "كريمة خفق", "Beverage", "Bar Material", "Lit"},
    {"Sweetened Condensed Milk", "حليب مكثف محلى", "Beverage", "Bar Material", "Pcs"},
    {"Ice Cubes", "مكعبات ثلج", "Beverage", "Bar Material", "Kg"},
    {"Chocolate Sauce", "صوص الشوكولاتة", "Beverage", "Bar Material", "Lit"},
    // Beverage — syrups and purées
    {"Vanilla Syrup", "شراب الفانيليا", "Beverage", "Berry Up & Flavor", "Lit"},
    {"Caramel Syrup", "شراب الكراميل", "Beverage", "Berry Up & Flavor", "Lit"},
    {"Hazelnut Syrup", "شراب البندق", "Beverage", "Berry Up & Flavor", "Lit"},
    {"Passion Fruit Syrup", "شراب فاكهة العاطفة", "Beverage", "Berry Up & Flavor", "Lit"},
    {"Mango Puree", "هريس المانجو", "Beverage", "Berry Up & Flavor", "Lit"},
    {"Strawberry Puree", "هريس الفراولة", "Beverage", "Berry Up & Flavor", "Lit"},
    {"Mixed Berry Puree", "هريس التوت المشكل", "Beverage", "Berry Up & Flavor", "Lit"},
    // Beverage — ready drinks
    {"Mineral Water 330ml", "مياه معدنية 330 مل", "Beverage", "Drinks", "Pcs"},
    {"Sparkling Water 330ml", "مياه فوارة 330 مل", "Beverage", "Drinks", "Pcs"},
    {"Fresh Orange Juice", "عصير برتقال طازج", "Beverage", "Drinks", "Lit"},
    {"Energy Drink", "مشروب طاقة", "Beverage", "Drinks", "Pcs"},
    // Food
    {"Ground Cinnamon", "قرفة مطحونة", "Food", "Grocery - Spices", "Kg"},
    {"Ground Cardamom", "هيل مطحون", "Food", "Grocery - Spices", "Kg"},
    {"Cocoa Powder", "مسحوق الكاكاو", "Food", "Grocery - Powder", "Kg"},
    {"Matcha Powder", "مسحوق الماتشا", "Food", "Grocery - Powder", "Kg"},
};

// Same row layout as the store list, but positions start again at 0, and the CK prefix keeps the
// two number ranges apart. The group comments take up no position: twenty bakery rows hold indexes
// 0 to 19, so the first dessert, Chocolate Chip Cookie, has index 20 and code CK-0021, and the
// first coffee row, House Espresso Blend, has index 37 and code CK-0038. A unit may carry a pack
// size in its text, as in "Packet 5 Pcs" or "Box 25 Kg"; it is passed on as one string and not
// split here.
const std::vector<SeedItem> SEED_CK_ITEMS = {
    // Bakery
    {"Butter Croissant", "كرواسون بالزبدة", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Chocolate Croissant", "كرواسون بالشوكولاتة", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Zaatar Croissant", "كرواسون بالزعتر", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Cheese Croissant", "كرواسون بالجبن", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Almond Croissant", "كرواسون باللوز", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Cinnamon Roll", "لفائف القرفة", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Blueberry Muffin", "مافن التوت الأزرق", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Chocolate Muffin", "مافن الشوكولاتة", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Plain Bagel", "خبز بيغل سادة", "Bakery & Dessert", "Bakery", "Packet 5 Pcs"},
    {"Sesame Bagel", "خبز بيغل بالسمسم", "Bakery & Dessert", "Bakery", "Packet 5 Pcs"},
    {"Brioche Bun", "خبز بريوش", "Bakery & Dessert", "Bakery", "Packet 5 Pcs"},
    {"Sourdough Loaf", "رغيف خبز بالعجينة المخمرة", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Halloumi Sandwich", "ساندويتش حلوم", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Turkey and Cheese Sandwich", "ساندويتش ديك رومي وجبن", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Chicken Pesto Panini", "بانيني دجاج بالبيستو", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Egg and Cheese Brioche", "بريوش بالبيض والجبن", "Bakery & Dessert", "Bakery", "Pcs"},
    {"Spinach Fatayer", "فطائر السبانخ", "Bakery & Dessert", "Bakery", "Box"},
    {"Cheese Sambousa", "سمبوسة بالجبن", "Bakery & Dessert", "Bakery", "Box"},
    {"Croissant Dough", "عجينة الكرواسون", "Bakery & Dessert", "Bakery", "Box 25 Kg"},
    {"Bread Flour", "دقيق الخبز", "Bakery & Dessert", "Bakery", "Box 25 Kg"},
    // Dessert
    {"Chocolate Chip Cookie", "كوكيز برقائق الشوكولاتة", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Double Chocolate Cookie", "كوكيز الشوكولاتة المزدوجة", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Oatmeal Raisin Cookie", "كوكيز الشوفان بالزبيب", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Fudge Brownie", "براوني بالشوكولاتة", "Bakery & Dessert", "Dessert", "Pcs"},
    {"San Sebastian Cheesecake", "تشيز كيك سان سيباستيان", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Blueberry Cheesecake Slice", "شريحة تشيز كيك بالتوت الأزرق", "Bakery & Dessert", "Dessert",
     "Pcs"},
    {"Carrot Cake Slice", "شريحة كيكة الجزر", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Red Velvet Cake Slice", "شريحة كيكة ريد فيلفت", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Tiramisu Cup", "كوب تيراميسو", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Date Cake", "كيكة التمر", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Lotus Cake Slice", "شريحة كيكة اللوتس", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Saffron Milk Cake", "كيكة الحليب بالزعفران", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Chocolate Fondant", "فوندان الشوكولاتة", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Assorted Macarons", "ماكرون مشكل", "Bakery & Dessert", "Dessert", "Packet 5 Pcs"},
    {"Madeleines", "كعك مادلين", "Bakery & Dessert", "Dessert", "Packet 5 Pcs"},
    {"Kunafa Cup", "كوب كنافة", "Bakery & Dessert", "Dessert", "Pcs"},
    {"Whole Chocolate Cake", "كيكة شوكولاتة كاملة", "Bakery & Dessert", "Dessert", "Box"},
    // Coffee
    {"House Espresso Blend", "مزيج الإسبريسو الخاص", "Coffee", "Prepared Material", "Box"},
    {"Decaf Espresso Beans", "حبوب إسبريسو منزوعة الكافيين", "Coffee", "Prepared Material", "Box"},
    {"Ethiopian Filter Beans", "حبوب قهوة فلتر إثيوبية", "Coffee", "Prepared Material", "Box"},
    {"Green Coffee Beans", "حبوب قهوة خضراء", "Coffee", "Prepared Material", "Box 25 Kg"},
    {"Saudi Coffee Blend", "خلطة القهوة السعودية", "Coffee", "Prepared Material", "Box"},
    {"Cold Brew Concentrate", "مركز القهوة المنقوعة على البارد", "Coffee", "Prepared Material",
     "Lit"},
    {"Spanish Latte Base", "قاعدة سبانش لاتيه", "Coffee", "Prepared Material", "Lit"},
    {"Vanilla Cold Foam Base", "قاعدة رغوة الفانيليا الباردة", "Coffee", "Prepared Material",
     "Lit"},
    {"Iced Tea Concentrate", "مركز الشاي المثلج", "Coffee", "Prepared Material", "Lit"},
    {"Chai Latte Concentrate", "مركز شاي لاتيه", "Coffee", "Prepared Material", "Lit"},
    {"Hibiscus Concentrate", "مركز الكركديه", "Coffee", "Prepared Material", "Lit"},
    {"Mocha Sauce", "صوص الموكا", "Coffee", "Prepared Material", "Lit"},
    {"Salted Caramel Sauce", "صوص الكراميل المملح", "Coffee", "Prepared Material", "Lit"},
    {"Drip Coffee Bags", "أكياس قهوة بالتقطير", "Coffee", "Prepared Material", "Packet 5 Pcs"},
};

// The source is compared by its exact text, so "central kitchen" in lower case falls through to ST
// without an error. The index counts from zero and must be below the largest int, because one is
// added to it. Four digits are a minimum width and not a limit: index 41 gives ST-0042, and index
// 9999 gives ST-10000, which sorts as text before ST-9999. Codes are unique only as far as the
// caller never repeats an index within a source.
std::string buildItemCode(std::string_view source_type, int index) {
  char buf[24];
  // The longest result is two letters, a dash, a sign and ten digits, 14 characters plus the
  // terminator, so 24 bytes are enough for a 32-bit int. A longer format would be cut off by
  // snprintf, not written past the buffer, so enlarge the buffer together with the format.
  std::snprintf(buf, sizeof buf, "%s-%04d", source_type == "Central Kitchen" ? "CK" : "ST",
                index + 1);
  // The conversion to std::string copies the text up to the terminator, so the result outlives the
  // local buffer.
  return buf;
}

// Copies the row and adds two flags that are the same for each seeded branch and therefore have no
// column in the table. For DT03 the ordering days become the JSON array [2], with both flags true.
// To vary a flag by branch, SeedBranch needs a new field.
nlohmann::json seedBranchRecord(const SeedBranch& branch) {
  // The JSON library reads this nested list as an object because each inner pair starts with a
  // string. If one entry lost that shape, the whole list would silently become an array. The day
  // list becomes an array as well, and an empty one would be [], not null.
  return {{"name", branch.name},
          {"code", branch.code},
          {"branch_type", branch.branch_type},
          {"allowed_store_order_days", branch.allowed_store_order_days},
          {"can_order_central_kitchen_daily", true},
          {"active", true}};
}

// The source name is used twice, to choose the code's prefix and as the stored source_type, so it
// must belong to the list the row came from. A store row passed with "Central Kitchen" would take
// a CK code that may collide with a kitchen item's. The index has to be the row's position in its
// own list, not a running count over both lists.
nlohmann::json seedItemRecord(const SeedItem& item, std::string_view source_type, int index) {
  // The JSON object takes its own copy of each string, including the source_type view, so the
  // record stays valid after the caller's text is gone.
  return {{"item_code", buildItemCode(source_type, index)},
          {"name_en", item.name_en},
          {"name_ar", item.name_ar},
          {"category", item.category},
          {"subcategory", item.subcategory},
          {"unit", item.unit},
          {"source_type", source_type},
          {"active", true}};
}

}  // namespace harvella
