/*
 * Sends one text message and records it in the conversation. sendText checks the text, account and
 * contact, links the content into the peer's chain, then waits for delivery. The stored message,
 * contact and chain copies are updated only after the post succeeds, and one save at the end
 * covers them all.
 */
#include "kernel/delivery/text_sender.h"

#include <cmath>

#include "kernel/contacts/contact_book.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_content.h"
#include "kernel/text/unicode.h"

namespace kx {

// Trimming comes first, so surrounding blanks don't count towards the limit. Length is in UTF-16
// units: 2000 emoji of two units each just fit.
std::string checkedMessageText(const std::string& text) {
  const std::string t = trimmed(text);
  if (t.empty()) throw KernelError(texts::kMessageEmpty);
  if (countUtf16Units(t) > kMaxSendUtf16Units) throw KernelError(texts::kMessageTooLong);
  return t;
}

Task<Value> sendText(AccountManager& accounts, PeerDelivery& delivery, DisappearingTimers& timers, Platform& platform,
                     OutgoingText message) {
  const std::string text = checkedMessageText(message.text);
  const std::string peer = message.peer;
  if (!accounts.me()) throw KernelError(texts::kNoAccount);
  if (!findContact(accounts.store(), peer)) throw KernelError(texts::kUnknownContact);

  const int64_t disappearMs = timers.timerFor(peer);
  TextContent content;
  content.id = message.id;
  content.text = text;
  content.ts = message.ts;
  // The content carries whole seconds, rounded to nearest: 90500 ms becomes 91, while ttlMs below
  // keeps the exact 90500.
  content.dtSeconds = static_cast<int64_t>(std::llround(static_cast<double>(disappearMs) / 1000.0));
  if (message.reply) content.reply = normaliseReply(*message.reply);
  {
    const std::string own = accounts.me()->id;
    // This reference points into the store, so its scope closes before the co_await, during which
    // the store may change.
    Value& chain = chainFor(accounts.store(), own, peer, platform.random());
    content.link = nextSendLink(chain, own, peer, content.id, Value(content.ts), text, platform.random());
  }
  PeerDelivery::Post post;
  post.peer = peer;
  post.json = v2TextContent(content);
  if (disappearMs > 0) post.ttlMs = disappearMs;
  post.carryOwnBundle = !delivery.ownKeyAnnouncedTo(peer);
  // A throw here skips everything below, so the own bundle isn't marked as announced and no
  // message is recorded.
  co_await delivery.sealAndPost(std::move(post));

  // The account may have closed while the post travelled; nothing is stored then.
  if (!accounts.me()) throw KernelError(texts::kNoAccount);
  delivery.noteOwnKeyAnnounced(peer);
  const int64_t now = platform.clock().nowMs();
  Value record = {{"id", content.id},           {"peer", peer},           {"out", true}, {"text", text},
                  {"ts", content.ts},           {"security", "v2-pq-pfs"}, {"weakSecurity", false}};
  // Expiry counts from the time after the post, not from content.ts.
  if (disappearMs > 0) record["expiresAt"] = now + disappearMs;
  if (content.reply) record["reply"] = *content.reply;
  Value& store = accounts.store();
  if (!store.contains("messages") || !store["messages"].is_array()) store["messages"] = Value::array();
  bool stored = false;
  // Only an outgoing message with the same id counts as a duplicate; sending that id again adds no
  // second entry, but the new record is still returned.
  for (const auto& m : store["messages"]) {
    stored = stored || (m.value("out", false) == true && m.value("id", "") == content.id);
  }
  if (!stored) {
    store["messages"].push_back(record);
    accounts.messageIndex().appended(store["messages"]);
  }
  if (Value* contact = findContact(store, peer)) (*contact)["request"] = false;
  if (store.contains("chains") && store["chains"].contains(peer)) refreshChainCopies(store["chains"][peer]);
  co_await accounts.saveStore();
  co_return record;
}

}  // namespace kx
