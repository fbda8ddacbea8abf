// The server functions about branches, registered at start-up:
//
//   getSiblingBranchesForBranch {branch_id}
//     -> {sibling_branch_ids, am_emails}: the branches under the same area
//        managers as the branch (siblingBranchesOf) and those managers'
//        e-mails. For a signed-in person who may see the branch; 400 without a
//        branch id, 403 for a branch outside their scope, 404 for an unknown one.
#pragma once

namespace harvella::api {
class Db;
class FunctionRegistry;
}  // namespace harvella::api

namespace harvella {

void registerBranchFunctions(api::FunctionRegistry& registry, api::Db& db);

}  // namespace harvella
