/*
 * Checks how a person is shown in a history entry, from the raw reference on a record to the
 * finished markup. A reference is resolved against two directories, users by e-mail and branches
 * by id, with the record's own name and role as fallback when the user is unknown. The result is a
 * view object that the template renders in a full or a compact form. The tests take these stages
 * in turn: initials, then the resolved fields, then the HTML.
 */
#include "components/history/actor_label.h"

#include <gtest/gtest.h>

#include "server/templates.h"

namespace harvella::web {
namespace {

using nlohmann::json;

// Two users and two branches chosen for their differences. Sara has a display name, a mixed-case
// address and one branch; Omar has only a full name and two branches. Malqa's empty code shows how
// a branch is labelled without one.
struct Directories {
  UsersByEmail users = usersByEmail(json::array({
      {{"email", "Sara.H@harvella.sa"},
       {"display_name", "Sara al Harbi"},
       {"full_name", "Sara Abdullah"},
       {"app_role", "area_manager"},
       {"assigned_branch_ids", {"b-olaya"}}},
      {{"email", "two@harvella.sa"},
       {"full_name", "Omar Two"},
       {"app_role", "branch_staff"},
       {"assigned_branch_ids", {"b-olaya", "b-malqa"}}},
  }));
  BranchesById branches = branchesById(json::array({
      {{"id", "b-olaya"}, {"name", "Olaya"}, {"code", "OLY"}},
      {{"id", "b-malqa"}, {"name", "Malqa"}, {"code", ""}},
  }));
};

TEST(ActorLabelTest, InitialsAreTheFirstLettersOfTwoWords) {
  // Only the first two words count, so "Sara al Harbi" gives SA and not SH, and lower-case letters
  // are raised. Blanks and tabs both separate words. The Arabic name checks that whole letters are
  // taken, since each of them fills two bytes in UTF-8.
  const std::pair<std::string, std::string> cases[] = {
      {"Sara al Harbi", "SA"}, {"  ada  ", "A"},      {"", ""}, {"   ", ""},
      {"omar\tfarouk", "OF"},  {"سارة الحربي", "سا"},
  };
  for (const auto& [name, initials] : cases) EXPECT_EQ(actorInitials(name), initials) << name;
}

TEST(ActorLabelTest, ResolvesPeopleFromDirectoriesAndFallbacks) {
  Directories d;
  struct Case {
    const char* what;
    // The fields are e-mail, name, role and acting branch, in that order. For a known e-mail the
    // directory wins over the record: "Old Name" and "driver" give way to Sara's display name and
    // her area manager role.
    ActorRef ref;
    bool system;
    std::string name, initials, secondary, tooltip;
  };
  // The secondary line joins role and branch, and the tooltip puts name, role, branch and e-mail
  // on lines of their own, leaving out what is missing. An unknown role key is shown as it stands,
  // and an unknown branch such as b-gone is dropped.
  const Case cases[] = {
      {"nobody", {"", "", "", ""}, true, "System", "", "", "System"},
      {"the audit log's system e-mail",
       {"system", "", "system", ""},
       true,
       "System",
       "",
       "",
       "System"},
      {"directory user, only assigned branch, e-mail case ignored",
       {"sara.h@HARVELLA.sa", "Old Name", "driver", ""},
       false,
       "Sara al Harbi",
       "SA",
       "Area Manager · Olaya (OLY)",
       "Sara al Harbi\nArea Manager\nOlaya · OLY\nsara.h@HARVELLA.sa"},
      {"acting branch wins; a branch without a code shows its name alone",
       {"sara.h@harvella.sa", "", "", "b-malqa"},
       false,
       "Sara al Harbi",
       "SA",
       "Area Manager · Malqa",
       "Sara al Harbi\nArea Manager\nMalqa\nsara.h@harvella.sa"},
      {"several assigned branches and no acting one: no branch",
       {"two@harvella.sa", "", "", ""},
       false,
       "Omar Two",
       "OT",
       "Branch Staff",
       "Omar Two\nBranch Staff\ntwo@harvella.sa"},
      {"unknown e-mail: the record's own name and role",
       {"left@harvella.sa", "Layla Former", "quality", "b-olaya"},
       false,
       "Layla Former",
       "LF",
       "Quality Team · Olaya (OLY)",
       "Layla Former\nQuality Team\nOlaya · OLY\nleft@harvella.sa"},
      {"unknown e-mail, unknown role key, unknown branch",
       {"kiosk@harvella.sa", "", "kiosk", "b-gone"},
       false,
       "kiosk",
       "K",
       "kiosk",
       "kiosk\nkiosk\nkiosk@harvella.sa"},
      {"name only", {"", "Night Shift", "", ""}, false, "Night Shift", "NS", "", "Night Shift"},
  };
  for (const auto& c : cases) {
    json a = actorLabel(c.ref, d.users, d.branches)["actor"];
    EXPECT_EQ(a["system"], c.system) << c.what;
    EXPECT_EQ(a["name"], c.name) << c.what;
    EXPECT_EQ(a["tooltip"], c.tooltip) << c.what;
    // Empty expectations stand for JSON null: the view passes null rather than an empty string for
    // a missing part.
    EXPECT_EQ(a["initials"], c.initials.empty() ? json(nullptr) : json(c.initials)) << c.what;
    EXPECT_EQ(a["secondary"], c.secondary.empty() ? json(nullptr) : json(c.secondary)) << c.what;
  }
}

TEST(ActorLabelTest, FormsAndOptionsInTheMarkup) {
  Directories d;
  const ActorRef sara{"sara.h@harvella.sa", "", "", ""};
  // Renders the same person each time, so differences in the markup come from the options alone.
  auto html = [&](ActorLabelOptions o) {
    return render("components/history/actor_label", actorLabel(sara, d.users, d.branches, o));
  };

  const std::string full = html({.compact = false, .initials = true, .showEmail = true});
  // The searches include the surrounding angle brackets or class names, so a match in the tooltip
  // text does not count as the visible element.
  EXPECT_NE(full.find("hv-actor-initials"), std::string::npos);
  EXPECT_NE(full.find(">SA<"), std::string::npos);
  EXPECT_NE(full.find("hv-actor-email\">sara.h@harvella.sa<"), std::string::npos);
  EXPECT_NE(full.find("hv-actor-secondary\">Area Manager · Olaya (OLY)<"), std::string::npos);
  EXPECT_EQ(full.find("hv-actor-compact"), std::string::npos);

  // The e-mail is asked for here but must not appear, because the compact form overrides that
  // option.
  const std::string compact = html({.compact = true, .initials = false, .showEmail = true});
  EXPECT_NE(compact.find("hv-actor-compact"), std::string::npos);
  EXPECT_NE(compact.find("· Area Manager · Olaya (OLY)"), std::string::npos);
  EXPECT_EQ(compact.find("hv-actor-initials"), std::string::npos);
  EXPECT_EQ(compact.find("hv-actor-email"), std::string::npos) << "compact is one line";

  // An empty reference stands for the system, which has its own markup instead of a name with
  // initials.
  const std::string system =
      render("components/history/actor_label", actorLabel({}, d.users, d.branches));
  EXPECT_NE(system.find("<em>System</em>"), std::string::npos);

  // A name without words gets the person icon; markup in names is escaped.
  const std::string odd = render("components/history/actor_label",
                                 actorLabelView(Actor{"x@y", "<b>", "", std::nullopt}));
  // Both halves are needed: the escaped form must be present and the raw tag absent, or the name
  // could be printed twice, once unescaped.
  EXPECT_NE(odd.find("&lt;b&gt;"), std::string::npos);
  EXPECT_EQ(odd.find("<b>"), std::string::npos);
  const std::string blank =
      render("components/history/actor_label", actorLabelView(Actor{"x@y", " ", "", std::nullopt}));
  // A name of one blank yields no initials, so the icon takes their place.
  EXPECT_NE(blank.find("bi-person"), std::string::npos);
}

}  // namespace
}  // namespace harvella::web
