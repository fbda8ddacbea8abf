// A channel price as posted, checked before anything is read: the channel
// exactly one of the two, a price that is a finite number of at least 0
// (two decimals kept), dates valid or empty, the currency "SAR" unless given.
// The SKU and branch copies on the row are read by id where it is written.
#pragma once

#include <optional>
#include <string>

namespace harvella::catalog {

struct PostedPrice {
  std::string skuId{};
  std::string channel{};   // "Branch" or "Delivery"
  std::string branchId{};  // "" for the channel default
  std::string deliveryPartner{};
  std::string price{};
  std::string currency{};
  std::string validFrom{};
  std::string validTo{};
  bool active = true;
};

struct CheckedPrice {
  std::string skuId;
  std::string channel;
  std::string branchId;
  std::optional<std::string> deliveryPartner;  // Delivery only, trimmed, else none
  double price = 0;
  std::string currency;
  std::optional<std::string> validFrom;
  std::optional<std::string> validTo;
  bool active = true;
};

// Throws UserError (422) with the field at fault: "No SKU selected", "Price
// must be a non-negative number", "Choose a channel: Branch or Delivery",
// "Enter a valid date".
CheckedPrice checkPostedPrice(const PostedPrice& p);

}  // namespace harvella::catalog
