// The main area while no chat is open: a welcome with the two ways to a first contact, or, once
// there are contacts, the invitation to choose one (the sidebar then carries both ways).
import { Mark } from '../brand/mark';
import type { Translate } from '../i18n/texts';

export function HomePane({ t, hasContacts, onShare, onAdd }: { t: Translate; hasContacts: boolean; onShare(): void; onAdd(): void }) {
  return (
    <div class="home-pane" data-testid="home-pane">
      <Mark size={72} />
      <h1>{t(hasContacts ? 'chats.choose' : 'chats.welcome')}</h1>
      <p>{t(hasContacts ? 'chats.home-lead' : 'chats.home-lead-first')}</p>
      {!hasContacts && (
        <div class="actions">
          <button onClick={onShare} data-testid="home-share">{t('chats.shareid')}</button>
          <button class="primary" onClick={onAdd} data-testid="home-add">{t('chats.addcontact')}</button>
        </div>
      )}
    </div>
  );
}
