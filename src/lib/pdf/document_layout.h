// The branded document of one record, as a model (what the page says) and its
// layout on A4 portrait pages (where it goes): header, sections, signatures
// and a footer on every page. The record types fill the model
// (lib/pdf/documents.h); the texts here are UTF-8 and converted once when
// drawn. Pure.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/pdf/canvas.h"

namespace harvella::pdf {

struct InfoGrid {
  std::vector<std::pair<std::string, std::string>> fields;  // label, value ("" prints "—")
};

struct ActivityEntry {
  std::string label, who, when, what;
};
struct Activity {
  std::vector<ActivityEntry> entries;
};

struct RevisionLine {
  std::string tag;    // "Added", "Removed", "+2", "−3"
  std::string name;   // the item
  std::string right;  // "5 Pcs", "was 5 Pcs", "5 → 3"
};
struct RevisionBlock {
  std::string stage;  // "Area Manager Revision"
  std::string right;  // "{actor} · {role} · {time}"
  std::string summary;
  std::vector<RevisionLine> lines;
  std::string reason;  // printed as "Reason: …" when not empty
};
struct Revisions {
  std::vector<RevisionBlock> blocks;
};

struct TableColumn {
  std::string label;
  double weight = 1;
  Align align = Align::Left;
};
struct ItemTable {
  std::string title;  // "Items (3)"
  std::vector<TableColumn> columns;
  std::vector<std::vector<std::string>> rows;  // "" prints "—"
};

struct NotesBox {
  std::string title, text;
};

struct Attachments {
  std::vector<std::pair<std::string, std::string>> entries;  // label, address
};

struct Paragraph {
  std::string title, text;
};

struct RouteLine {
  std::string from, to;
};

using Section = std::variant<InfoGrid, Activity, Revisions, ItemTable, NotesBox, Attachments,
                             Paragraph, RouteLine>;

struct SignatureSlot {
  std::string role;
  std::string name;  // printed above the line when known
};

struct DocumentModel {
  std::string modeTag;  // "OPERATIONAL COPY"
  std::string reference;
  std::string title;
  std::string subtitle;
  std::string status;
  std::vector<Section> sections;
  std::vector<SignatureSlot> signatures;
  std::string footerCenter;  // "{name} · {role} · {Saudi date and time}"
};

Drawing layoutDocument(const DocumentModel& doc, bool withLogo);

}  // namespace harvella::pdf
