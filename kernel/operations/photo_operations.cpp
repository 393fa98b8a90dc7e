// Photos: sending one, the preview of what would be sent, and the kept photos of a chat.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"

namespace kx {

void registerPhotoOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;
  // Turns anything that is not a string into "", so a missing or numeric argument reaches the
  // photo calls as an empty string instead of throwing. Handlers capture it by copy because they
  // outlive this function.
  auto text = [](const Value& v) { return v.is_string() ? v.get<std::string>() : std::string(); };

  table.add("sendPhoto", [p, text](Args args) -> Task<Value> {
    // Refusals come back as a value with ok false, not as an exception as in "send". Of the photo
    // calls, only this one asks for a signed-in account.
    if (!p->photos() || !p->accounts() || !p->accounts()->me())
      co_return Value{{"ok", false}, {"text", texts::kNoAccount}};
    co_return co_await p->photos()->send(text(argAt(args, 0)), argAt(args, 1));
  });
  table.add("photoPreview", [p](Args args) -> Task<Value> {
    if (!p->photos()) co_return Value{{"ok", false}, {"text", texts::kPhotoUnreadable}};
    co_return co_await p->photos()->preview(argAt(args, 0));
  });
  table.add("photos", [p, text](Args args) -> Task<Value> {
    if (!p->photos()) co_return Value::array();
    co_return co_await p->photos()->list(text(argAt(args, 0)));
  });
  table.add("photoView", [p, text](Args args) -> Task<Value> {
    if (!p->photos()) co_return nullptr;
    co_return co_await p->photos()->view(text(argAt(args, 0)), text(argAt(args, 1)));
  });
  table.add("photoNote", [p, text](Args args) -> Task<Value> {
    // Null stands for no photo store here and in "photoView", while "photos" answers an empty
    // list.
    if (!p->photos()) co_return nullptr;
    co_return p->photos()->note(text(argAt(args, 0)));
  });
}

}  // namespace kx
