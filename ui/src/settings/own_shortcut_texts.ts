// Texts of the own-shortcuts section, in the interface language.
const en = {
  title: 'Own keyboard shortcuts',
  change: 'Change',
  default: 'Default',
  press: 'Press the new keys (Escape cancels)',
  'needs-modifier': 'A shortcut needs Ctrl, Alt or Cmd, unless it is a function key.',
  reserved: 'That combination is kept by the browser or the system.',
  taken: 'Another action already has that combination.',
  unreadable: 'The shortcuts cannot be read right now.',
  failed: 'The change did not go through.',
};
const da: typeof en = {
  title: 'Egne tastaturgenveje',
  change: 'Skift',
  default: 'Standard',
  press: 'Tryk de nye taster (Escape annullerer)',
  'needs-modifier': 'En genvej skal have Ctrl, Alt eller Cmd, medmindre det er en funktionstast.',
  reserved: 'Den kombination bruges af browseren eller systemet.',
  taken: 'En anden handling har allerede den kombination.',
  unreadable: 'Genvejene kan ikke læses lige nu.',
  failed: 'Ændringen gik ikke igennem.',
};

export const ownShortcutText = (language: string, key: keyof typeof en) => (language === 'da' ? da : en)[key];
