// Chat folders.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/operations/setting_results.h"
#include "kernel/organisation/folders.h"

namespace kx {

// Folders are kept under the "folders" setting, and both calls read them through the filter of
// added conversations. A change is worked out in memory first and saved only when it has no error.
void registerFolderOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("listFolders", [p](Args) -> Task<Value> {
    const Value* stored = p->settings() ? p->settings()->find("folders") : nullptr;
    co_return foldersListing(readFolders(stored, conversationsOf(p->accounts()).addedFilter()));
  });

  // "create" answers the new folder's id beside ok.
  table.add("folderOp", [p](Args args) -> Task<Value> {
    SettingsStore* settings = p->settings();
    if (!settings) co_return refused(kChangeUnsaved);
    const ChatFilter added = conversationsOf(p->accounts()).addedFilter();
    const Folders current = readFolders(settings->find("folders"), added);
    FolderChange change = applyFolderOp(current, argAt(args, 0), added, p->platform().clock().nowMs());
    if (!change.error.empty()) co_return refused(change.error);
    // Both states are put into their stored form, so they are compared as they would be saved.
    Value answer = co_await changeIfDifferent(*settings, "folders", foldersValue(current), foldersValue(change.next));
    // Added only after a successful save, so the caller never gets the id of a folder that was not
    // kept.
    if (answer.value("ok", false) && !change.createdId.empty()) answer["id"] = change.createdId;
    co_return answer;
  });
}

}  // namespace kx
