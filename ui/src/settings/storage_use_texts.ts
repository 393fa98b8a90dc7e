// Texts of the storage-use section, in the interface language.
const en = {
  title: 'Storage use',
  local: 'All content stays on this device only.',
  kind: 'What to count',
  'tab-all': 'All',
  'tab-images': 'Images',
  'tab-files': 'Files',
  total: 'In all',
  nothing: 'Nothing of this kind is kept yet.',
  reading: 'Counting …',
  failed: 'The storage use could not be read.',
};
const da: typeof en = {
  title: 'Lagerforbrug',
  local: 'Alt indhold bliver kun på denne enhed.',
  kind: 'Hvad der tælles',
  'tab-all': 'Alt',
  'tab-images': 'Billeder',
  'tab-files': 'Filer',
  total: 'I alt',
  nothing: 'Der er intet af den slags gemt endnu.',
  reading: 'Tæller …',
  failed: 'Lagerforbruget kunne ikke læses.',
};

export const storageUseText = (language: string, key: keyof typeof en) => (language === 'da' ? da : en)[key];
