// The four branded documents (an order, a transfer, a waste report, a stock
// adjustment) in their two modes: which modes a record offers, the people and
// items a document names, the model it prints and its file name. Pure: the
// record and what it names arrive already read (services/document_reads).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "lib/items/pack_units.h"
#include "lib/pdf/document_layout.h"
#include "lib/people/display_names.h"

namespace harvella::pdf {

enum class DocumentType { Order, Transfer, Waste, Adjustment };
enum class DocumentMode { Operational, Final };

// "order", "transfer", "waste", "adjustment"; anything else throws a
// UserError "Unknown document type: {type}".
DocumentType documentTypeNamed(std::string_view type);
std::string_view documentTypeName(DocumentType type);

// "operational" or "final"; nullopt for anything else.
std::optional<DocumentMode> documentModeNamed(std::string_view mode);
std::string_view documentModeName(DocumentMode mode);
// "Operational PDF" / "Final PDF": the toast once a document is made.
std::string_view documentModeToast(DocumentMode mode);

// The modes a record's menu offers, in menu order: an adjustment "final"
// only; a record in "Closed", "Received" or "Approved" "final" first;
// anything else "operational" first.
std::vector<DocumentMode> offeredModes(DocumentType type, const nlohmann::json& record);

// The lower-cased e-mails and branch ids a document labels.
std::set<std::string> documentPeople(DocumentType type, const nlohmann::json& record);
std::set<std::string> documentBranches(DocumentType type, const nlohmann::json& record);
// The master items whose pack rules the item table uses.
std::set<std::string> documentItemIds(DocumentType type, const nlohmann::json& record);

struct DocumentSources {
  nlohmann::json record;
  std::vector<nlohmann::json> revisions;  // `revision_diffs` rows, oldest first
  UsersByEmail users;
  BranchesById branches;
  ItemsById items;
  nlohmann::json viewer;  // who generates it (the footer)
  TimePoint now{};
  // The site's public address ("https://ops.example"): photos stored as
  // paths on the site ("/uploads/…") are printed and linked under it.
  std::string siteUrl{};
};

DocumentModel buildDocument(DocumentType type, DocumentMode mode, const DocumentSources& src);

// "{reference}_{mode}_{Riyadh date}.pdf"; characters other than letters,
// digits, "-", "_" and "." become "_".
std::string documentFileName(const nlohmann::json& record, DocumentMode mode, TimePoint now);

// An item name without a trailing parenthesised part ("Flour (25 Kg)" →
// "Flour"), trimmed.
std::string cleanItemName(std::string_view name);

// A quantity as the documents print it: "5 Box (200 Pcs)" for a packed item,
// else the number; "" (printed "—") when there is none.
std::string documentQty(const nlohmann::json& packMeta, const nlohmann::json& qty);

}  // namespace harvella::pdf
