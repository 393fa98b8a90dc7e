// The statistics sheet's own small table, chosen by the interface language.

export interface MemberCountTexts {
  'member-count.title': string;
  'member-count.total': string;
  'member-count.today': string;
  'member-count.last-7-days': string;
  'member-count.best-day': string;
  'member-count.empty': string;
  badge: string;
}

const en: MemberCountTexts = {
  'member-count.title': 'Download statistics',
  'member-count.total': 'Total',
  'member-count.today': 'Today',
  'member-count.last-7-days': 'Last 7 days',
  'member-count.best-day': 'Best day',
  'member-count.empty': 'No numbers yet.',
  badge: 'Downloads',
};

const da: MemberCountTexts = {
  'member-count.title': 'Statistik over hentninger',
  'member-count.total': 'I alt',
  'member-count.today': 'I dag',
  'member-count.last-7-days': 'Seneste 7 dage',
  'member-count.best-day': 'Bedste dag',
  'member-count.empty': 'Ingen tal endnu.',
  badge: 'Hentninger',
};

export const memberCountTexts = (language: string): MemberCountTexts => (language === 'da' ? da : en);
