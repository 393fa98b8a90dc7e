// The names of the personal tools and where each one is, in the interface language.
const en = {
  title: 'Personal tools',
  'chat-tools-name': 'Chat tools',
  'chat-tools-where': 'In a chat, “Chat tools”: colour and sound per chat, links, reading list, reply later, labels, groups, checklist, marked days, background and blocking.',
  'search-name': 'Search in messages',
  'search-where': 'In the chat list’s head, or with its keyboard shortcut.',
  'keywords-name': 'Keyword alerts',
  'keywords-where': 'Here in the settings.',
  'shortcuts-name': 'Own keyboard shortcuts',
  'shortcuts-where': 'Here in the settings.',
  'writing-name': 'Abbreviations and quick replies',
  'writing-where': 'Here in the settings; used while writing.',
  'quiet-name': 'Quiet hours and sounds',
  'quiet-where': 'Here in the settings, under this browser.',
  'blocked-name': 'Blocked contacts',
  'blocked-where': 'Here in the settings, and in a chat’s tools.',
};
const da: typeof en = {
  title: 'Personlige værktøjer',
  'chat-tools-name': 'Chatværktøjer',
  'chat-tools-where': 'I en chat, “Chatværktøjer”: farve og lyd pr. chat, links, læseliste, svar senere, etiketter, grupper, tjekliste, mærkedage, baggrund og blokering.',
  'search-name': 'Søg i beskeder',
  'search-where': 'I toppen af chatlisten, eller med dens tastaturgenvej.',
  'keywords-name': 'Nøgleordsadvarsler',
  'keywords-where': 'Her i indstillingerne.',
  'shortcuts-name': 'Egne tastaturgenveje',
  'shortcuts-where': 'Her i indstillingerne.',
  'writing-name': 'Forkortelser og hurtige svar',
  'writing-where': 'Her i indstillingerne; bruges, mens du skriver.',
  'quiet-name': 'Stille timer og lyde',
  'quiet-where': 'Her i indstillingerne, under denne browser.',
  'blocked-name': 'Blokerede kontakter',
  'blocked-where': 'Her i indstillingerne og i en chats værktøjer.',
};

export const toolsListText = (language: string, key: keyof typeof en) => (language === 'da' ? da : en)[key];
